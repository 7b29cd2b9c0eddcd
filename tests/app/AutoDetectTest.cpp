// Settings auto-detection: the three buttons with the Windows values present, absent and
// partly present, questions answered Yes and No, and the Linux places they fall back on.
#include <sys/stat.h>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "WindowFixture.h"
#include "settings/autoDetect.h"
#include "settings/linuxSettingsSources.h"
#include "window/qtConvert.h"

using VIDodadaZadoVove::HKEY_CURRENT_USER;
using VIDodadaZadoVove::Variant;

namespace {

void Put(const std::string& key, const std::string& name, const Variant& value) {
  VIDodadaZadoVove::WriteToRegistry(HKEY_CURRENT_USER, key, name, value, false, "");
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

linux_sources::Environment Env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    const auto found = vars.find(name);
    return found == vars.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// The variables the Linux places are found by, for the lifetime of one window test:
// HOME in a fresh folder, no XDG_CONFIG_HOME, no proxies.
class ScopedLinuxPlaces {
 public:
  ScopedLinuxPlaces() {
    for (const char* name : kNames) {
      if (const char* old = std::getenv(name)) {
        saved_[name] = old;
      }
      unsetenv(name);
    }
    setenv("HOME", home_.Path().c_str(), 1);
  }
  ~ScopedLinuxPlaces() {
    for (const char* name : kNames) {
      const auto found = saved_.find(name);
      found != saved_.end() ? setenv(name, found->second.c_str(), 1) : unsetenv(name);
    }
  }
  std::string File(const std::string& name) const { return home_.File(name); }

 private:
  static constexpr const char* kNames[] = {"HOME",        "XDG_CONFIG_HOME", "https_proxy",
                                           "HTTPS_PROXY", "http_proxy",      "HTTP_PROXY"};
  testsupport::TempDir home_;
  std::map<std::string, std::string> saved_;
};

TEST(AutoDetectRulesTest, ServerTextsSplitAtTheFirstSemicolonAndColon) {
  using auto_detect::SplitServer;
  EXPECT_EQ(SplitServer("messenger.hotmail.com;64.4.13.58:1863").host, "messenger.hotmail.com");
  EXPECT_EQ(SplitServer("messenger.hotmail.com;64.4.13.58:1863").port, "1863");
  EXPECT_EQ(SplitServer("host:1863").host, "");  // no ";": the host stays as it is
  EXPECT_EQ(SplitServer("host").port, "host");   // no ":": the whole text is the port
  EXPECT_EQ(auto_detect::Question("Host", "h"), "Replace the current 'Host' setting with: h ?");

  using auto_detect::PortOfProxyServer;
  EXPECT_EQ(PortOfProxyServer("proxy.corp:8080"), "8080");
  EXPECT_EQ(PortOfProxyServer("http://proxy.corp:3128"), "3128");
  EXPECT_EQ(PortOfProxyServer("proxy.corp"), "");
  EXPECT_EQ(PortOfProxyServer("http=a:80;https=b:443"), "");
  EXPECT_EQ(PortOfProxyServer("[::1]"), "");
  EXPECT_EQ(PortOfProxyServer("proxy:80a"), "");
}

TEST(LinuxSourcesTest, ProxyVariables) {
  using linux_sources::ParseProxy;
  EXPECT_EQ(ParseProxy("proxy.lan:3128")->host, "proxy.lan");
  EXPECT_EQ(ParseProxy("proxy.lan:3128")->port, "3128");
  const auto url = ParseProxy("http://user:s3cret@proxy.lan:8080/");
  EXPECT_EQ(url->host, "proxy.lan");
  EXPECT_EQ(url->port, "8080");
  EXPECT_EQ(ParseProxy("https://proxy.lan")->port, "");
  EXPECT_EQ(ParseProxy("[::1]:3128")->host, "[::1]");
  EXPECT_FALSE(ParseProxy("proxy:notaport"));
  EXPECT_FALSE(ParseProxy("http://:8080"));

  using linux_sources::ProxyFromEnvironment;
  EXPECT_EQ(ProxyFromEnvironment(Env({{"HTTP_PROXY", "b:2"}, {"https_proxy", "a:1"}}))->host, "a");
  EXPECT_EQ(ProxyFromEnvironment(Env({{"http_proxy", ""}, {"HTTP_PROXY", "b:2"}}))->host, "b");
  EXPECT_FALSE(ProxyFromEnvironment(Env({})));
}

TEST(LinuxSourcesTest, MsmtpDefaultAccountAndGitSendEmail) {
  const std::string msmtp =
      "# mail\n"
      "defaults\nport 587\nfrom \"everyone@example.org\"\ntls on\n"
      "account work\nhost smtp.work.example\nuser w@work.example\n"
      "account home\nhost smtp.home.example\nfrom me@home.example\n"
      "account default : work\n";
  EXPECT_EQ(linux_sources::ParseMsmtp(msmtp).server, "smtp.work.example");
  EXPECT_EQ(linux_sources::ParseMsmtp(msmtp).from, "everyone@example.org");
  EXPECT_EQ(linux_sources::ParseMsmtp("account only\nhost x\n").server, "");  // no default
  // Port, sign-in name and security: "tls on" is STARTTLS unless tls_starttls is off.
  const linux_sources::Mail work = linux_sources::ParseMsmtp(msmtp);
  EXPECT_EQ(work.port + " " + work.user + " " + std::to_string(work.security),
            "587 w@work.example 1");
  EXPECT_EQ(linux_sources::ParseMsmtp(msmtp + "tls_starttls off\n").security, 2);
  EXPECT_EQ(linux_sources::ParseMsmtp(msmtp + "tls off\nport 99999\n").security, 0);
  EXPECT_EQ(linux_sources::ParseMsmtp(msmtp + "port 99999\n").port, "") << "no port";
  EXPECT_EQ(linux_sources::ParseMsmtp("account default\nhost x\n").security, -1);

  const std::string git =
      "[user]\n\tname = Me\n"
      "[sendemail \"work\"]\n\tsmtpServer = other.example\n"
      "[sendEmail]\n\tsmtpserver = smtp.git.example ; relay\n\tfrom = \"Me <me@git.example>\"\n";
  EXPECT_EQ(linux_sources::ParseGitSendEmail(git).server, "smtp.git.example");
  EXPECT_EQ(linux_sources::ParseGitSendEmail(git).from, "Me <me@git.example>");
  const linux_sources::Mail ssl = linux_sources::ParseGitSendEmail(
      git + "\tsmtpEncryption = SSL\n\tsmtpServerPort = 465\n\tsmtpUser = me\n");
  EXPECT_EQ(ssl.port + " " + ssl.user + " " + std::to_string(ssl.security), "465 me 2");
  EXPECT_EQ(linux_sources::ParseGitSendEmail(git + "\tsmtpencryption = tls\n").security, 1);
  EXPECT_EQ(linux_sources::ParseGitSendEmail("[sendemail]\nsmtpServer = /usr/bin/msmtp\n").server,
            "");

  // The files: msmtp's when it names a server, else git's, ~/.gitconfig over XDG's.
  testsupport::TempDir home;
  const auto env = Env({{"HOME", home.Path()}});
  EXPECT_EQ(linux_sources::MailFromFiles(env).server, "");
  std::filesystem::create_directories(home.File(".config/git"));
  WriteFile(home.File(".config/git/config"), "[sendemail]\nsmtpServer = xdg.example\nfrom = a@b\n");
  EXPECT_EQ(linux_sources::MailFromFiles(env).server, "xdg.example");
  WriteFile(home.File(".gitconfig"), "[sendemail]\nsmtpServer = home.example\n");
  EXPECT_EQ(linux_sources::MailFromFiles(env).server, "home.example");
  EXPECT_EQ(linux_sources::MailFromFiles(env).from, "a@b");
  WriteFile(home.File(".msmtprc"), "account default\nhost msmtp.example\n");
  EXPECT_EQ(linux_sources::MailFromFiles(env).server, "msmtp.example");
  EXPECT_EQ(linux_sources::MailFromFiles(env).from, "");
}

TEST(LinuxSourcesTest, AFifoOrADeviceInAConfigFilesPlaceIsSkippedWithWhy) {
  // Read whole, a FIFO would wait for a writer for ever and /dev/zero fill the memory.
  testsupport::TempDir home;
  const auto env = Env({{"HOME", home.Path()}});
  ASSERT_EQ(mkfifo(home.File(".msmtprc").c_str(), 0600), 0);
  std::filesystem::create_directories(home.File(".config/git"));
  std::filesystem::create_symlink("/dev/zero", home.File(".config/git/config"));
  WriteFile(home.File(".gitconfig"), "[sendemail]\nsmtpServer = home.example\n");
  std::vector<std::string> problems;
  EXPECT_EQ(linux_sources::MailFromFiles(env, &problems).server, "home.example");
  EXPECT_EQ(problems,
            (std::vector<std::string>{home.File(".msmtprc") + " is not a regular file",
                                      home.File(".config/git/config") + " is not a regular file"}));
}

class AutoDetect : public WindowFixture {
 protected:
  ScopedLinuxPlaces places_;
  // The questions asked so far.
  std::vector<std::string> Questions() const { return dialogs_.Texts("MessageBox"); }
};

std::string Text(const QLineEdit* edit) {
  return FromQ(edit->text());
}

TEST_F(AutoDetect, MessengerAsksBeforeReplacingAndFillsEmptyFieldsSilently) {
  Put(auto_detect::kMessengerKey, "SERVER", "dispatch.example;64.4.13.58:1864");
  Put(auto_detect::kMessengerKey, "UserMSN Messenger Service", "old@msn.example");
  Put(auto_detect::kMessengerKey, "User.NET Messenger Service", "me@net.example");
  auto w = Open();
  w->edtMSMPort->clear();
  w->edtFromMSM->setText("someone@else.example");
  dialogs_.messageBoxAnswers = {mb::IDNO, mb::IDYES};
  w->bbtnAutoDetectMSMSettings->click();

  EXPECT_EQ(Questions(),
            (std::vector<std::string>{
                "Replace the current 'Host' setting with: dispatch.example ?",
                "Replace the current 'From MSM account' setting with: me@net.example ?"}));
  EXPECT_EQ(dialogs_.calls[0].caption, kApplicationTitle);
  EXPECT_EQ(dialogs_.calls[0].flags, mb::YESNO);
  EXPECT_EQ(Text(w->edtMSMHost), "messenger.hotmail.com");  // the design text, kept on No
  EXPECT_EQ(Stored("MSMHost"), std::nullopt);
  EXPECT_EQ(Stored("MSMPort"), "1864");
  EXPECT_EQ(Stored("MSMFrom"), "me@net.example");
}

TEST_F(AutoDetect, MessengerWithPartValuesOrNoneChangesOnlyWhatItFinds) {
  auto w = Open();
  w->edtFromMSM->clear();
  w->bbtnAutoDetectMSMSettings->click();  // nothing there: said as the proxy button says it
  EXPECT_EQ(dialogs_.Texts("ShowMessage"), std::vector<std::string>{"No MSM Settings Found."});
  EXPECT_EQ(dialogs_.calls.size(), 1u);
  dialogs_.calls.clear();
  EXPECT_EQ(Text(w->edtFromMSM), "");

  Put(auto_detect::kMessengerKey, "SERVER", "no-semicolon:1865");
  Put(auto_detect::kMessengerKey, "UserMSN Messenger Service", "old@msn.example");
  dialogs_.messageBoxAnswers = {mb::IDYES};
  w->bbtnAutoDetectMSMSettings->click();
  EXPECT_EQ(Questions(),
            std::vector<std::string>{"Replace the current 'Port' setting with: 1865 ?"});
  EXPECT_EQ(Text(w->edtMSMHost), "messenger.hotmail.com");
  EXPECT_EQ(Text(w->edtMSMPort), "1865");
  EXPECT_EQ(Stored("MSMFrom"), "old@msn.example");
}

TEST_F(AutoDetect, MailTakesTheFirstAccountWithAServer) {
  const std::string accounts = auto_detect::kAccountsKey;
  Put(accounts + "\\00000001", "Account Name", "news");
  Put(accounts + "\\00000002", "SMTP Server", "smtp.second.example");
  Put(accounts + "\\00000002", "SMTP Email Address", "me@second.example");
  Put(accounts + "\\00000003", "SMTP Server", "smtp.third.example");
  WriteFile(places_.File(".msmtprc"), "account default\nhost msmtp.example\n");
  auto w = Open();
  dialogs_.messageBoxAnswers = {mb::IDYES, mb::IDNO};
  w->bbtnAutoDetectMailSettings->click();
  EXPECT_EQ(Questions(),
            (std::vector<std::string>{
                "Replace the current 'SMTP Server' setting with: smtp.second.example ?",
                "Replace the current 'Email From' setting with: me@second.example ?"}));
  EXPECT_EQ(Stored("EmailSMTP"), "smtp.second.example");
  EXPECT_EQ(Text(w->edtEmailFrom), "me@example.com");
}

TEST_F(AutoDetect, MailFallsBackOnMsmtpThenGitAndKeepsThePortAndFieldsWithoutAServer) {
  auto w = Open();
  w->edtEmailFrom->clear();
  w->bbtnAutoDetectMailSettings->click();  // nowhere
  EXPECT_TRUE(dialogs_.calls.empty());

  // An account without a server leaves the Linux places to speak.
  Put(std::string(auto_detect::kAccountsKey) + "\\00000001", "Account Name", "news");
  WriteFile(places_.File(".gitconfig"), "[sendemail]\nsmtpServer = git.example\nfrom = g@x\n");
  dialogs_.messageBoxAnswers = {mb::IDYES};
  w->bbtnAutoDetectMailSettings->click();
  EXPECT_EQ(Stored("EmailSMTP"), "git.example");
  EXPECT_EQ(Stored("EmailFrom"), "g@x");
  EXPECT_EQ(Text(w->SMTPPort), "25");
}

TEST_F(AutoDetect, MailSaysWhichSettingsFilesItLeftUnread) {
  auto w = Open();
  ASSERT_EQ(mkfifo(places_.File(".msmtprc").c_str(), 0600), 0);
  w->bbtnAutoDetectMailSettings->click();  // returns: a FIFO is never waited on
  EXPECT_EQ(dialogs_.Texts("ShowMessage"),
            (std::vector<std::string>{"These mail settings files were not read:\n" +
                                      places_.File(".msmtprc") + " is not a regular file"}));
}

TEST_F(AutoDetect, ProxyFromInternetSettingsNeverTakesTheHttp11SwitchForAPort) {
  const std::string key = auto_detect::kInternetSettingsKey;
  auto w = Open();
  w->bbtnAutoProxy->click();
  Put(key, "ProxyEnable", Variant(std::int32_t{0}));
  Put(key, "ProxyServer", "off.example:1");
  w->bbtnAutoProxy->click();
  EXPECT_EQ(dialogs_.Texts("ShowMessage"),
            (std::vector<std::string>{"No Proxy Settings Found.", "No Proxy Settings Found."}));

  Put(key, "ProxyEnable", Variant(std::int32_t{1}));
  Put(key, "ProxyServer", "proxy.corp:8080");
  Put(key, "ProxyHttp1.1", Variant(std::int32_t{1}));
  w->edtProxyServer->setText("typed.example");
  w->bbtnAutoProxy->click();
  EXPECT_EQ(Stored("ProxyServer"), "proxy.corp:8080");  // as stored, without asking
  EXPECT_EQ(Stored("ProxyPort"), "8080");

  Put(key, "ProxyServer", "proxy.corp");
  w->bbtnAutoProxy->click();
  EXPECT_EQ(Stored("ProxyServer"), "proxy.corp");
  EXPECT_EQ(Stored("ProxyPort"), "8080");  // no port in the text: the field keeps its own

  VIDodadaZadoVove::DeleteFromRegistry(HKEY_CURRENT_USER, key, "ProxyServer", false, "");
  w->bbtnAutoProxy->click();
  EXPECT_EQ(Text(w->edtProxyServer), "proxy.corp");
  EXPECT_EQ(dialogs_.calls.size(), 2u);  // only the two messages, no question
}

TEST_F(AutoDetect, ProxyFromTheEnvironmentWhenWindowsHasNone) {
  setenv("http_proxy", "http://user:pw@env.proxy:3128/", 1);
  auto w = Open();
  w->edtProxyServer->setText("typed.example");
  dialogs_.messageBoxAnswers = {mb::IDNO};
  w->bbtnAutoProxy->click();
  EXPECT_EQ(Questions(), std::vector<std::string>{
                             "Replace the current 'Proxy Server' setting with: env.proxy ?"});
  EXPECT_EQ(Text(w->edtProxyServer), "typed.example");
  EXPECT_EQ(Stored("ProxyPort"), "3128");
  EXPECT_TRUE(dialogs_.Texts("ShowMessage").empty());
}

}  // namespace
