// The page's end of the bridge, the same on every shell: the transport script
// a shell runs in the page, its per-start secret, the delivery of a message,
// and the origin and host of a URL, which the bridge and the navigation rules
// compare with the page host's.
#pragma once

#include <string>
#include <string_view>

namespace vontrel::host {

// The script the shell runs in every document before the page's own scripts:
// in the top-level document only, it defines window.__setupTransport on top of
// `post_native`, a JavaScript expression that takes one string and hands it to
// the native side, with `secret` in front of every message.
std::string transport_script(std::string_view post_native, std::string_view secret = {});

// A new random secret for one start of the program, for a shell whose message
// channel every frame of the view can reach: a message that does not begin
// with it did not come through the top document's transport.
std::string transport_secret();

// The script that delivers `text` to the page's transport. The text goes in
// as a JSON string literal: it is data, never code.
std::string delivery_script(std::string_view text);

}  // namespace vontrel::host
