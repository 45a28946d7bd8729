#include <gtest/gtest.h>

#include "src/os/text.h"
#include "src/setup/failure.h"

namespace vontrel::setup {
namespace {

constexpr const char* kRunning = "Vontrel è aperto. Salva il lavoro, chiudilo e riprova.";
constexpr const char* kPermission = "Windows non permette di scrivere in questa cartella. Scegline un’altra.";

// The general wording of a system error, for codes without a sentence of their own.
std::string general(std::uint32_t code) {
  return "Operazione non riuscita: " + os::system_message(code) + " (os error " + std::to_string(code) + ")";
}

TEST(FailureMessage, WordsEachKindOfError) {
  struct Case {
    os::Error error;
    std::string expected;
  } cases[] = {
      {os::Error::system(32), kRunning},
      {os::Error::system(33), kRunning},
      {os::Error::system(112), "Lo spazio sul disco non basta."},
      // Only 112 is "disk full"; 39 is worded like any other system error.
      {os::Error::system(39), general(39)},
      {os::Error::system(5), kPermission},
      {os::Error::system(10013), kPermission},
      {os::Error::own("il file scaricato è incompleto"), "Operazione non riuscita: il file scaricato è incompleto"},
      {os::Error::system(3), general(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.code);
    EXPECT_EQ(failure_message(c.error), c.expected);
  }
}

TEST(FailureMessage, SystemTextHasNoTrailingBreak) {
  std::string text = os::system_message(3);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), ' ');
}

TEST(FailureMessageForStatus, PrefersErrorInformationThenSystemText) {
  // An access-denied registry or COM failure is never the permission sentence.
  os::Status denied = os::Status::from_win32(5);
  EXPECT_EQ(failure_message(denied), "Operazione non riuscita: " + os::status_message(denied.hresult));
  EXPECT_NE(failure_message(denied), kPermission);
  EXPECT_EQ(failure_message(os::Status{denied.hresult, "Chiave bloccata.  \r\n"}),
            "Operazione non riuscita: Chiave bloccata.");
}

}  // namespace
}  // namespace vontrel::setup
