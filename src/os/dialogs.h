// Message boxes.
#pragma once

#include <string>

namespace vontrel::os {

// The message boxes the program shows: an error with an OK button, or a
// question with OK and Cancel and the information icon.
enum class BoxStyle { error, ok_cancel_information };

// Shows a message box with `caption` as its title; true when the answer was OK.
bool message_box(const std::string& text, const std::string& caption, BoxStyle style);

}  // namespace vontrel::os
