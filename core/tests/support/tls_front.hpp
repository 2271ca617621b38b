// Test support: a TLS front on 127.0.0.1 that terminates HTTPS with a
// certificate from a throw-away test CA (made at start, in memory) and passes
// the plain bytes on to a loopback ScriptServer. The CA certificate is
// written to a temporary file for the client's CA option.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vessarin::testing {

// Clients connect to port() and trust ca_file(). accept_loop runs on its own thread and starts a
// worker per accepted connection; the worker does the handshake in serve, opens its own connection
// to the backend and lets pump carry bytes both ways until one side ends. The workers share ctx_,
// so it must outlive them.
class TlsFront {
 public:
  // `names`: DNS names the server certificate is valid for (127.0.0.1 always is).
  TlsFront(std::uint16_t backend_port, const std::vector<std::string>& names) : backend_port_(backend_port) {
    // A client that hangs up mid-body must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    make_certificates(names);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, leaf_cert_);
    SSL_CTX_use_PrivateKey(ctx_, leaf_key_);
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads back
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0)
      throw std::runtime_error("tls front: cannot listen");
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses listen_fd_ and its workers use ctx_ at once.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~TlsFront() {
    // Set before the listening socket is shut down, so that accept_loop takes the failing accept
    // as the end and does not retry.
    stopping_ = true;
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
    acceptor_.join();
    {
      // With the acceptor joined, no further connection can be added. The sockets are only shut
      // down here, which wakes workers waiting on them; closing stays with serve.
      std::lock_guard lock(mu_);
      for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    }
    // Joined without mu_ held, because serve takes mu_ to remove its socket before it returns.
    for (auto& t : workers_) t.join();
    SSL_CTX_free(ctx_);
    X509_free(leaf_cert_);
    X509_free(ca_cert_);
    EVP_PKEY_free(leaf_key_);
    EVP_PKEY_free(ca_key_);
    std::error_code ec;
    std::filesystem::remove(ca_file_, ec);
  }

  std::uint16_t port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }
  int connections() const { return connections_.load(); }

 private:
  static EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

  // Makes a signed certificate. A null `issuer` gives a self-signed one: the name serves as
  // subject and issuer, and `key` signs. `san` is read only when `ca` is false. The caller owns
  // the result.
  static X509* new_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, long serial,
                        const std::string& san, bool ca) {
    X509* cert = X509_new();
    // X.509 versions count from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago until a day from now, so a small clock difference does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // Gives the extension code the certificate itself; "hash" below is computed from its public
    // key, which must be set by now.
    X509V3_set_ctx(&v3, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    };
    if (ca) {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
      add(NID_subject_key_identifier, "hash");
    } else {
      add(NID_basic_constraints, "CA:FALSE");
      add(NID_subject_alt_name, san);
      add(NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last, since the signature covers the fields and extensions set above.
    X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
    return cert;
  }

  void make_certificates(const std::vector<std::string>& names) {
    ca_key_ = new_key();
    ca_cert_ = new_cert(ca_key_, "Vessarin Test CA", nullptr, nullptr, 1, "", true);
    std::string san = "IP:127.0.0.1";
    for (const auto& n : names) san += ",DNS:" + n;
    leaf_key_ = new_key();
    leaf_cert_ = new_cert(leaf_key_, names.empty() ? "127.0.0.1" : names.front(), ca_cert_, ca_key_, 2, san, false);
    char tmpl[] = "/tmp/vessarin-test-ca-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("tls front: cannot write the CA file");
    FILE* f = fdopen(fd, "w");
    PEM_write_X509(f, ca_cert_);
    fclose(f);
    ca_file_ = tmpl;
  }

  void accept_loop() {
    while (!stopping_) {
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      ++connections_;
      // Held over both additions: the socket is listed before its worker can reach the erase in
      // serve.
      std::lock_guard lock(mu_);
      open_fds_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    int backend = -1;
    if (SSL_accept(ssl) == 1) {
      backend = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(backend_port_);
      if (connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) pump(ssl, fd, backend);
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    if (backend >= 0) close(backend);
    // Removal and close share one lock, so the destructor cannot shut down a descriptor number
    // that was already closed and reused.
    std::lock_guard lock(mu_);
    std::erase(open_fds_, fd);
    close(fd);
  }

  static void pump(SSL* ssl, int fd, int backend) {
    char buf[16384];
    while (true) {
      // Bytes already decrypted inside the SSL object do not show in poll, so they are read first
      // instead of waiting for the socket.
      if (SSL_pending(ssl) == 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}};
        if (poll(fds, 2, 200) < 0) return;
        // Any event counts, a hang-up too: read then returns 0 and ends the connection, which is
        // how a body ended by close reaches the client.
        if (fds[1].revents != 0) {
          const ssize_t n = read(backend, buf, sizeof buf);
          if (n <= 0 || SSL_write(ssl, buf, static_cast<int>(n)) <= 0) return;
          continue;
        }
        if (fds[0].revents == 0) continue;
      }
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      if (write(backend, buf, static_cast<size_t>(n)) != n) return;
    }
  }

  std::uint16_t backend_port_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  EVP_PKEY* ca_key_ = nullptr;
  EVP_PKEY* leaf_key_ = nullptr;
  X509* ca_cert_ = nullptr;
  X509* leaf_cert_ = nullptr;
  std::string ca_file_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace vessarin::testing
