#pragma once
// Test helpers for signed releases: a private CA with a loopback server certificate,
// minisign key pairs (the real `minisign` tool), and a loopback HTTPS release server.
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fw/json.hpp"
#include "fw/testing.hpp"

namespace fw::updater::testing {

namespace fs = std::filesystem;

using fw::testing::read_file;

inline void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
    throw std::runtime_error("command failed: " + command);
}

class TempDir {
 public:
  const fs::path& path() const { return dir_.path; }
  fs::path operator/(const std::string& name) const { return dir_.path / name; }

 private:
  fw::testing::TempDir dir_{"ov-updater-test"};
};

// A CA that only these tests trust, a certificate for 127.0.0.1 / localhost, and one
// it signed as well but for another host name.
struct TestPki {
  fs::path ca_cert, server_cert, server_key;
  fs::path other_name_cert, other_name_key;  // valid, but names updates.example.invalid

  explicit TestPki(const fs::path& dir) {
    ca_cert = dir / "ca.pem";
    server_cert = dir / "server.pem";
    server_key = dir / "server.key";
    other_name_cert = dir / "other-name.pem";
    other_name_key = dir / "other-name.key";
    const auto q = [](const fs::path& p) { return shell_quote(p.string()); };
    const fs::path ca_key = dir / "ca.key";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "'/CN=Orvane Updater Test CA' -addext basicConstraints=critical,CA:TRUE -addext "
        "keyUsage=critical,keyCertSign,cRLSign -keyout " + q(ca_key) + " -out " + q(ca_cert));
    auto sign_certificate = [&](const std::string& name, const std::string& alt_names, const fs::path& cert,
                     const fs::path& key) {
      const fs::path csr = dir / (name + ".csr"), ext = dir / (name + ".ext");
      write_file(ext, "subjectAltName=" + alt_names +
                          "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n");
      run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name + "' -keyout " +
          q(key) + " -out " + q(csr));
      run("openssl x509 -req -days 2 -in " + q(csr) + " -CA " + q(ca_cert) + " -CAkey " + q(ca_key) +
          " -CAcreateserial -extfile " + q(ext) + " -out " + q(cert));
    };
    sign_certificate("127.0.0.1", "IP:127.0.0.1,DNS:localhost", server_cert, server_key);
    sign_certificate("updates.example.invalid", "DNS:updates.example.invalid", other_name_cert, other_name_key);
  }
};

// A minisign key pair made by the minisign tool, without a password.
class Signer {
 public:
  Signer(const fs::path& dir, const std::string& name) : pub_(dir / (name + ".pub")), key_(dir / (name + ".key")) {
    run("minisign -G -W -p " + shell_quote(pub_.string()) + " -s " + shell_quote(key_.string()));
  }

  // The configuration's "pubkey": base64 of the ".pub" file.
  std::string pubkey_base64() const { return base64(read_file(pub_)); }

  // The content of the ".sig" file for `file`.
  std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const fs::path sig = file.string() + ".minisig";
    std::error_code ec;
    fs::remove(sig, ec);
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + shell_quote(key_.string()) + " -m " +
        shell_quote(file.string()) + " -x " + shell_quote(sig.string()) + " -t " + shell_quote(trusted_comment));
    return read_file(sig);
  }

 private:
  fs::path pub_, key_;
};

// node https_server.mjs, serving the routes of a JSON file that the test rewrites over
// HTTPS and plain HTTP, beside a raw port that only records connections and a silent one.
class ReleaseServer {
 public:
  ReleaseServer(const TestPki& pki, const fs::path& dir) : ReleaseServer(pki.server_cert, pki.server_key, dir, "") {}
  ReleaseServer(const fs::path& cert, const fs::path& key, const fs::path& dir, const std::string& tag)
      : routes_(dir / ("routes" + tag + ".json")), log_(dir / ("requests" + tag + ".log")) {
    set_routes(Json::object());
    write_file(log_, "");
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execlp("node", "node", FW_UPDATER_TEST_SERVER, cert.c_str(), key.c_str(), routes_.c_str(), log_.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    std::istringstream ports(line);
    if (!(ports >> port_ >> http_port_ >> raw_port_ >> silent_port_)) throw std::runtime_error("release server did not start");
  }
  ~ReleaseServer() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  void set_routes(const Json& routes) { write_file(routes_, routes.dump()); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string http_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + path;
  }
  // Where nothing speaks the protocol: a connection there is only recorded.
  std::string raw_url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(raw_port_) + path;
  }
  // A server that takes the connection and never says a word, not even TLS.
  std::string silent_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(silent_port_) + path;
  }
  int port() const { return port_; }
  std::string requests() const { return read_file(log_); }
  void clear_requests() const { write_file(log_, ""); }

 private:
  fs::path routes_, log_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0, http_port_ = 0, raw_port_ = 0, silent_port_ = 0;
};

}  // namespace fw::updater::testing
