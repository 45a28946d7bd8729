#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "src/host/page_host.h"
#include "src/setup/brotli_stream.h"

namespace vontrel::host {
namespace {

std::string body_of(const Response& r) { return std::string(r.body.begin(), r.body.end()); }

std::string file_text(std::string_view key) {
  for (const auto& f : page_files())
    if (f.key == key) {
      auto bytes = setup::brotli_decode(f.brotli);
      return std::string(bytes->begin(), bytes->end());
    }
  return {};
}

std::string header(const Response& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

TEST(ServePageFile, AnswersFromTheTable) {
  std::string script;
  for (const auto& f : page_files())
    if (f.key.ends_with(".js")) script = std::string(f.key);
  ASSERT_FALSE(script.empty());
  const std::string index = file_text("/index.html");
  const std::string origin = "vontrel://installer";
  std::string encoded = script;  // the same path, percent-encoded
  encoded.replace(encoded.find("assets"), 6, "%61ssets");
  struct Case {
    std::string url;
    std::string body;
    std::string type_prefix;
    bool csp;
  } cases[] = {
      {origin + "/", index, "text/html", true},
      {origin, index, "text/html", true},
      {origin + "/index.html", index, "text/html", true},
      {origin + "/index", index, "text/html", true},
      {origin + script + "?v=1#x", file_text(script), "text/javascript", false},
      {origin + "/assets/%2E%2E/index.html", index, "text/html", true},  // no file: falls back
      {origin + script + "/", file_text(script), "text/javascript", false},
      {origin + "/nowhere/to/be/found", index, "text/html", true},
      {origin + "/assets/../../etc/passwd", index, "text/html", true},
      {origin + encoded, file_text(script), "text/javascript", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Response r = serve_page_file(c.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(body_of(r) == c.body);
    EXPECT_TRUE(r.content_type.starts_with(c.type_prefix)) << r.content_type;
    EXPECT_EQ(!header(r, "Content-Security-Policy").empty(), c.csp);
  }
}

TEST(ServePageFile, NotFoundOnlyWithoutIndex) {
  const unsigned char empty_stream[] = {0x06};  // a valid Brotli stream of zero bytes
  PageFile only_style[] = {{"/assets/style.css", empty_stream}};
  EXPECT_EQ(serve_page_file("vontrel://installer/", only_style, {}).status, 404);
  EXPECT_EQ(serve_page_file("vontrel://installer/assets/style.css", only_style, {}).status, 200);
}

TEST(ContentSecurityPolicy, ScriptSrcListsSelfThenTheSortedHashes) {
  Response r = serve_page_file("vontrel://installer/index.html");
  const std::string csp = header(r, "Content-Security-Policy");
  std::string expected_script_src = "script-src 'self'";
  std::vector<std::string_view> hashes(page_script_hashes().begin(), page_script_hashes().end());
  ASSERT_FALSE(hashes.empty());
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  for (auto h : hashes) (expected_script_src += ' ') += h;
  EXPECT_NE(csp.find(expected_script_src + ";"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << "style-src is never extended";
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);

  const std::string_view fake[] = {"'sha256-a'", "'sha256-b'"}, inline_hash[] = {"'sha256-i'"};
  EXPECT_NE(content_security_policy(fake, inline_hash).find("script-src 'self' 'sha256-a' 'sha256-b' 'sha256-i';"),
            std::string::npos);
}

}  // namespace
}  // namespace vontrel::host
