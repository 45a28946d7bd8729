#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "src/host/page_host.h"
#include "src/setup/checksum.h"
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
  PageFile only_style[] = {{"/assets/style.css", empty_stream, setup::checksum({})}};
  EXPECT_EQ(serve_page_file("vontrel://installer/", only_style, {}).status, 404);
  EXPECT_EQ(serve_page_file("vontrel://installer/assets/style.css", only_style, {}).status, 200);
}

TEST(PageFiles, ADamagedFileIsAContextThatCannotBeBuilt) {
  // The program's own table, and copies of it with one file damaged: the
  // stream cut (which the decoder notices) or the bytes it decodes to not
  // the build's (which only the checksum tells).
  std::vector<PageFile> whole(page_files().begin(), page_files().end());
  ASSERT_TRUE(check_page_files(whole));
  const auto index = std::find_if(whole.begin(), whole.end(), [](const PageFile& f) { return f.key == "/index.html"; });
  ASSERT_NE(index, whole.end());
  struct Case {
    const char* name;
    std::vector<PageFile> files;
  } cases[] = {{"a stream cut short", whole}, {"other bytes than the build's", whole}};
  auto& cut = cases[0].files[static_cast<std::size_t>(index - whole.begin())];
  cut.brotli = cut.brotli.first(cut.brotli.size() / 2);
  cases[1].files.back().checksum ^= 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = check_page_files(c.files);
    ASSERT_FALSE(context);
    EXPECT_TRUE(context.error().starts_with("il file /")) << context.error();
    EXPECT_NE(context.error().find("della pagina è danneggiato"), std::string::npos) << context.error();
  }
  auto served = serve_page_file("vontrel://installer/index.html", cases[0].files);
  EXPECT_EQ(served.status, 500) << "a damaged file is never served";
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
