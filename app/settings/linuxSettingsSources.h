// Where a Linux desktop keeps what the auto-detect buttons look for when no Windows
// settings were brought over: the proxy environment variables, msmtp's default account
// and git's send-email settings. Small pure parsers, and the file lookup around them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace linux_sources {

// Looks up one environment variable; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const std::string&)>;
Environment ProcessEnvironment();

struct Proxy {
  std::string host;
  std::string port;  // empty when the address names none
};
// "host:port", "host" or a URL such as "http://user:secret@host:3128/". Credentials and
// the scheme are dropped: the proxy fields hold an address, not a password.
std::optional<Proxy> ParseProxy(const std::string& value);
// The first set one of https_proxy, HTTPS_PROXY, http_proxy, HTTP_PROXY.
std::optional<Proxy> ProxyFromEnvironment(const Environment& env);

// The security values of the Email tab: 0 none, 1 STARTTLS, 2 TLS from the first byte.
struct Mail {
  std::string server;
  std::string from;
  std::string port;   // empty when not given
  std::string user;   // the sign-in name; a password is never taken over
  int security = -1;  // -1 when not said
};
// The "default" account of an msmtp configuration, with what it takes over from
// "defaults" and from its parent accounts ("account default : work"): host, from, port,
// user, and the security from "tls" and "tls_starttls".
Mail ParseMsmtp(const std::string& text);
// sendemail.smtpServer, .from, .smtpServerPort, .smtpUser and .smtpEncryption ("tls" is
// STARTTLS, "ssl" TLS) of a git configuration file; the last setting wins, as in git. A
// server given as a program path (a local sendmail) is no server.
Mail ParseGitSendEmail(const std::string& text, Mail base = {});
// msmtp's user configuration ($XDG_CONFIG_HOME/msmtp/config, else ~/.msmtprc) when it
// names a server; otherwise git's global configuration ($XDG_CONFIG_HOME/git/config,
// then ~/.gitconfig, which wins). Only regular files of at most 1 MiB are read; one that
// is there but is not read is skipped, with why added to problems when given.
Mail MailFromFiles(const Environment& env, std::vector<std::string>* problems = nullptr);

}  // namespace linux_sources
