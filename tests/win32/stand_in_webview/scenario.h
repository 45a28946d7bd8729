// The scenario a test plays against the shell (VONTREL_STANDIN_SCENARIO, one
// step a line), once the shell navigates: navigations, resource requests, web
// messages and checks of the window, each on the window's thread and one a
// turn of its message loop, as the runtime would send them. A step may wait
// for the shell to post a text, for the primary button or for a while.
#pragma once

#include <string>

namespace standin {

// Reads the steps from `file`; nothing when it is empty or missing.
void load_scenario(const std::wstring& file);
// The shell's first navigation starts the scenario; later ones do not.
void start_scenario();
// The shell posted `text` to the page: a step waiting for it goes on.
void page_posted(const std::string& text);
// Plays steps until one waits or none is left.
void next_step();

}  // namespace standin
