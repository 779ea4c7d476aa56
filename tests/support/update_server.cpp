#include "support/update_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/file_io.h"

namespace quorvel::testing {
namespace {

// Bound to a free port of 127.0.0.1; the descriptor and the port.
std::pair<int, int> bind_loopback() {
  // The zeroed address leaves port 0, so bind picks a free port and getsockname reads it back.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot find a free port");
  }
  return {fd, ntohs(address.sin_port)};
}

}  // namespace

// Throws when the program cannot start, cannot be waited for, or exits nonzero.
void run_tool(const std::string& program, const std::vector<std::string>& args) {
  ChildSpec spec;
  spec.program = program;
  spec.args = args;
  auto child = spawn_child(spec);
  if (!child) throw std::runtime_error("cannot start " + program + ": " + child.error());
  auto status = child->wait();
  if (!status || status->code != 0) throw std::runtime_error(program + " failed");
}

UpdateServer::UpdateServer() {
  std::filesystem::create_directories(dir_.path() / "files");
  const std::string cert = (dir_.path() / "cert.pem").string();
  const std::string key = (dir_.path() / "key.pem").string();
  // A throwaway certificate for 127.0.0.1 that only this server's clients trust.
  run_tool("/usr/bin/openssl",
           {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
            "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  ChildSpec spec;
  spec.program = machine_node();
  spec.args = {std::string(QUORVEL_TEST_SUPPORT_DIR) + "/update_server_stand_in.mjs", (dir_.path() / "files").string(),
               cert, key};
  spec.stdin_mode = ChildStdio::pipe;
  spec.stdout_mode = ChildStdio::pipe;
  auto child = spawn_child(spec);
  if (!child) throw std::runtime_error("cannot start the update server: " + child.error());
  child_ = std::move(*child);
  // The thread reads child_'s output, so child_ must be set before it starts.
  reader_ = std::thread([this] { read_output(); });
  std::unique_lock hold(mutex_);
  // A throwing constructor runs no destructor, so on timeout it unlocks for the reader, kills the
  // child so its read sees EOF, and joins; a thread still joinable when destroyed would call
  // std::terminate.
  if (!changed_.wait_for(hold, std::chrono::seconds(10), [this] { return port_ != 0; })) {
    hold.unlock();
    (void)child_.kill();
    reader_.join();
    throw std::runtime_error("the update server did not report its port");
  }
}

UpdateServer::~UpdateServer() {
  child_.stdin_pipe().reset();  // the server ends when its input closes
  (void)child_.wait();
  // The child has exited by now, so its output reaches EOF and the reader ends.
  if (reader_.joinable()) reader_.join();
}

void UpdateServer::read_output() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(child_.stdout_pipe().get(), buffer, sizeof buffer);
    // EOF or a read error ends the reader; lines already kept stay available.
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    // One read may hold several lines or part of one; "port 443\nGET /a" handles the first line
    // and keeps "GET /a" for the next read.
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      std::lock_guard hold(mutex_);
      // "plain-port " is 11 characters and "port " is 5; a plain-port line does not start with
      // "port ", so the two never mix.
      if (line.starts_with("plain-port ")) plain_port_ = std::stoi(line.substr(11));
      if (line.starts_with("port ")) port_ = std::stoi(line.substr(5));
      lines_.push_back(line);
      changed_.notify_all();
    }
  }
}

void UpdateServer::put(const std::string& name, std::string_view content) const {
  const auto file = dir_.path() / "files" / name;
  // name may hold slashes, so its folders are made first.
  std::filesystem::create_directories(file.parent_path());
  if (auto written = write_whole_file(file, content); !written) throw std::runtime_error(written.error());
}

std::string UpdateServer::url(const std::string& name) const {
  // port_ is set before the constructor returns, so this URL always names the HTTPS port.
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::string UpdateServer::plain_url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(plain_port_) + "/" + name;
}

HttpLimits UpdateServer::limits() const {
  // A transfer slower than 1 byte per second for 1 s is abandoned; ca_file makes this server's
  // certificate the trusted one.
  return HttpLimits{.connect_timeout = std::chrono::seconds(2),
                    .low_speed_bytes = 1,
                    .low_speed_time = std::chrono::seconds(1),
                    .ca_file = dir_.path() / "cert.pem"};
}

void UpdateServer::release() {
  const std::string line = "release\n";
  (void)!::write(child_.stdin_pipe().get(), line.data(), line.size());
}

bool UpdateServer::saw(const std::string& line) {
  std::unique_lock hold(mutex_);
  // Waits up to 10 s and re-checks on each notify; every line is kept, so a line seen earlier
  // counts, and false means a timeout.
  return changed_.wait_for(hold, std::chrono::seconds(10), [&] {
    for (const auto& seen : lines_) {
      if (seen == line) return true;
    }
    return false;
  });
}

std::vector<std::string> UpdateServer::requests() {
  std::lock_guard hold(mutex_);
  std::vector<std::string> requests;
  for (const auto& line : lines_) {
    // Only the lines that begin with "GET " count as requests.
    if (line.starts_with("GET ")) requests.push_back(line);
  }
  return requests;
}

SilentListener::SilentListener() {
  std::tie(fd_, port_) = bind_loopback();
  // The kernel completes connections into the backlog of 8, but nothing accepts or reads them, so
  // clients wait until their own timeouts.
  if (::listen(fd_, 8) != 0) throw std::runtime_error("cannot listen");
}

SilentListener::~SilentListener() { ::close(fd_); }

std::string SilentListener::url() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/desktop/stable/latest.json";
}

std::string unreachable_url() {
  // A port that was just free and is closed again: connections are refused.
  const auto [fd, port] = bind_loopback();
  ::close(fd);
  // Same path as SilentListener::url, so only the failure to connect differs.
  return "https://127.0.0.1:" + std::to_string(port) + "/desktop/stable/latest.json";
}

}  // namespace quorvel::testing
