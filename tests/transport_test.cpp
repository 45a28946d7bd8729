// The page's end of the bridge, shared by both shells: the origin and host of
// a URL, and the script that delivers a message as data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "src/host/transport.h"
#include "src/host/url.h"

namespace vontrel::host {
namespace {

TEST(UrlHost, TakesTheAuthorityOnly) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"vontrel://installer/index.html", "installer"},
      {"https://installer.vontrel/x?y#z", "installer.vontrel"},
      {"https://user:pw@example.com:8443/", "example.com"},
      {"https://installer@example.com/", "example.com"},
      {"about:blank", ""},
      {"data:text/html,x", ""},
      {"https://[::1]:80/", "[::1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

TEST(DeliveryScript, CarriesTextAsDataNotCode) {
  // The argument must be exactly one string literal that reads back as the text.
  for (std::string text : std::vector<std::string>{"{\"id\":1}", "\");alert(1);(\"", "a\\b\nc\u2028", "\xff\xfe", ""}) {
    const std::string script = delivery_script(text);
    const std::string call = "onmessage(";
    auto open = script.rfind(call);
    ASSERT_NE(open, std::string::npos);
    ASSERT_TRUE(script.ends_with(");"));
    std::string literal = script.substr(open + call.size(), script.size() - open - call.size() - 2);
    auto parsed = nlohmann::json::parse(literal, nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << literal;
    if (text == "\xff\xfe") continue;  // invalid UTF-8 is replaced, never passed through
    EXPECT_EQ(parsed.get<std::string>(), text);
  }
}

}  // namespace
}  // namespace vontrel::host
