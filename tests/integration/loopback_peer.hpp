/*
 * Runs a small HTTP server on its own thread, so a test can point a page at a real port and
 * afterwards check what arrived. The constructor binds, listens and starts the thread; that thread
 * takes one connection at a time, reads the request head, records a summary and picks a reply from
 * the request line. The test thread shares the recorded list with it under a mutex and ends it
 * through an atomic flag. Upgraded sockets are kept until destruction, while other connections
 * close after their reply.
 */
#pragma once
// A scripted loopback peer for the probe page: answers CORS preflights and one JSON
// route, upgrades /ws to a WebSocket, and records every request it saw.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovtest {

class LoopbackPeer {
 public:
  LoopbackPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    // Port 0 in the zeroed address let the kernel pick a free one, so the number has to be read
    // back.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the constructor body, when every member, including those declared after the
    // thread, is already initialised.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPeer() {
    stop_ = true;
    // Join before closing: the loop uses the listening socket and the list of open ones without a
    // lock.
    thread_.join();
    ::close(fd_);
    for (int c : open_) ::close(c);
  }
  int port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  // The name must be given in lower case, since only the request is lowered; the value keeps its
  // case. An absent header gives an empty string.
  static std::string header(const std::string& req, const std::string& name) {
    std::string lower = req;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto pos = lower.find("\r\n" + name + ":");
    if (pos == std::string::npos) return {};
    // Skips the line break and the colon too: for "origin", 6 + 3 = 9 characters.
    pos += name.size() + 3;
    auto end = req.find("\r\n", pos);
    std::string v = req.substr(pos, end - pos);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    return v;
  }

  static std::string websocket_accept(const std::string& key) {
    std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), digest);
    unsigned char out[64] = {0};
    // The 20 digest bytes become 28 base64 characters and a terminating NUL, which the conversion
    // to a string relies on.
    EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
    return reinterpret_cast<char*>(out);
  }

  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms timeout lets the loop notice the stop flag when nobody connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string req;
      char buf[4096];
      // Reads up to the blank line that ends the headers; a timeout or a close leaves a partial
      // request, which is still recorded and answered.
      while (req.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0) break;
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      std::string line = req.substr(0, req.find("\r\n"));
      std::string origin = header(req, "origin");
      {
        // Recorded before the reply goes out, so a client that has its answer finds its request
        // listed.
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(line + " origin=" + origin + " token=" + header(req, "x-ov-token"));
      }
      std::string cors = "Access-Control-Allow-Origin: " + origin + "\r\n";
      std::string reply;
      if (line.rfind("OPTIONS ", 0) == 0) {
        reply = "HTTP/1.1 204 No Content\r\n" + cors +
                "Access-Control-Allow-Headers: x-ov-token, content-type\r\n"
                "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else if (line.rfind("GET /ws", 0) == 0) {
        reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " + websocket_accept(header(req, "sec-websocket-key")) + "\r\n\r\n";
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        open_.push_back(c);  // stays open until the peer ends
        // Skips the send and close below, which would end the WebSocket.
        continue;
      } else if (line.rfind("GET /page ", 0) == 0) {
        // A page of somebody else's, here in the window: it reports what it can reach.
        std::string body =
            "<!doctype html><script>fetch('/report?bridge=' + typeof window.__OVFW__ + '&handler=' +"
            " typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ovfw))"
            "</script>";
        reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
      } else {
        // Any other request lands here, also the page's own /report call, whose query is kept in
        // the recorded line.
        std::string body = R"({"code":0,"message":"ok","data":"pong"})";
        reply = "HTTP/1.1 200 OK\r\n" + cors + "Content-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      }
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<int> open_;
};

}  // namespace ovtest
