// The run lock against another account: its name carries the user's SID,
// which is no secret, and any account may make a mutex in Global\. Each row
// makes something under that name first, as another account would; Wine lets
// a program name any owner in a descriptor, which on Windows takes that
// account (or a privilege), so here one process plays both.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "src/os/os.h"
#include "src/setup/identity.h"
#include "src/setup/run_lock.h"
#include "tests/support/test_support.h"

namespace vontrel {
namespace {

std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  BYTE buffer[256];
  DWORD size = 0;
  std::wstring text;
  wchar_t* sid = nullptr;
  if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    text = sid;
    ::LocalFree(sid);
  }
  ::CloseHandle(token);
  return text;
}

// A mutex or an event of that name with the descriptor `sddl`, held (a mutex
// owned by the calling thread) until the object goes away.
class Made {
 public:
  Made(const std::wstring& name, const std::wstring& sddl, bool event) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    handle_ = event ? ::CreateEventW(&attributes, TRUE, TRUE, name.c_str())
                    : ::CreateMutexW(&attributes, TRUE, name.c_str());
    ::LocalFree(descriptor);
  }
  ~Made() {
    if (handle_) ::CloseHandle(handle_);
  }
  bool made() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

struct Taken {
  std::uint32_t code = 0;  // 0: taken
  long long elapsed_ms = 0;
  std::string text;
};

// On a thread of its own, so a mutex this thread holds counts as another
// run's.
Taken take(const std::string& name, std::uint32_t wait_ms) {
  Taken taken;
  std::thread([&] {
    const auto began = std::chrono::steady_clock::now();
    auto lock = os::RunLock::acquire(name, wait_ms);
    taken.elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    if (!lock) taken = {lock.error().code, taken.elapsed_ms, lock.error().text};
  }).join();
  return taken;
}

TEST(RunLock, ANameAnotherAccountMadeIsRefusedAtOnce) {
  const std::wstring sid = user_sid();
  ASSERT_FALSE(sid.empty());
  const struct {
    const char* comment;
    const wchar_t* sddl;  // {} stands for the user's SID; nullptr: nothing made
    bool event;
    std::uint32_t expected;  // 0: taken
    std::string named;       // what the refusal names
  } cases[] = {
      {"nothing there", nullptr, false, 0, ""},
      {"another account's, open to everyone, held", L"O:SYD:(A;;GA;;;WD)", false, os::kHeldByAnotherAccount,
       "S-1-5-18"},
      {"another account's, closed to this user", L"O:SYD:P(A;;GA;;;SY)", false, os::kHeldByAnotherAccount, ""},
      {"the Administrators group's, as an elevated token makes it by default", L"O:BAD:(A;;GA;;;WD)", false,
       os::kHeldByAnotherAccount, "S-1-5-32-544"},
      {"an object of another kind", L"O:SYD:(A;;GA;;;WD)", true, os::kHeldByAnotherAccount, ""},
      {"this user's own, held by another run of the user's (elevated or not)", L"O:{}D:P(A;;GA;;;{})", false,
       os::kTimeout, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const std::string name =
        "vontrel.test.foreign." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(++n);
    const std::wstring full = L"Global\\" + os::from_utf8(name).native() + L"." + sid;
    std::wstring sddl = c.sddl ? c.sddl : L"";
    for (std::size_t at; (at = sddl.find(L"{}")) != std::wstring::npos;) sddl.replace(at, 2, sid);
    std::optional<Made> made;
    if (c.sddl) {
      made.emplace(full, sddl, c.event);
      ASSERT_TRUE(made->made()) << "could not make the name first: " << ::GetLastError();
    }
    // Another run's lock is waited for; a bounded wait is enough to show it.
    const Taken taken = take(name, c.expected == os::kTimeout ? 300 : 3000);
    EXPECT_EQ(taken.code, c.expected) << taken.text;
    if (c.expected == os::kHeldByAnotherAccount) {
      EXPECT_LT(taken.elapsed_ms, 1000) << "another account's name is not waited for";
      EXPECT_NE(taken.text.find(os::to_utf8(full)), std::string::npos) << "names the lock: " << taken.text;
      EXPECT_NE(taken.text.find(c.named), std::string::npos) << taken.text;
    }
  }

  // What a run says then, in the window and in a silent run alike.
  test::ScopedEnv identity(setup::kTestVariable, "1");
  test::ScopedEnv untagged(setup::kTestRunLockVariable, std::nullopt);  // the test product's own name
  const std::wstring full = L"Global\\com.kestranestudios.vontrel.test.setup." + sid;
  Made made(full, L"O:SYD:(A;;GA;;;WD)", false);
  ASSERT_TRUE(made.made());
  std::string said;
  long long elapsed_ms = 0;
  std::thread([&] {
    const auto began = std::chrono::steady_clock::now();
    auto lock = setup::claim_run(setup::kSilentRunWaitMs);
    elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    if (!lock) said = lock.error();
  }).join();
  EXPECT_EQ(said,
            "Il blocco che tiene separate le installazioni e le rimozioni di Vontrel è stato preso da un altro account "
            "(il nome " + os::to_utf8(full) + " appartiene a S-1-5-18, non a " + os::to_utf8(sid) +
                "). Chiedi all’amministratore del computer di liberarlo, poi riprova.");
  EXPECT_LT(elapsed_ms, 1000) << "not the five minutes of a held lock";
}

}  // namespace
}  // namespace vontrel
