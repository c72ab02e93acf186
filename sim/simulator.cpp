// The simulator's pseudo-terminals and port threads, the traffic transcript, the control sockets and the public
// calls. What the peers answer is peer_replies.cpp, the control commands control_commands.cpp.
#include "sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/numbers.h"
#include "sim/simulator_impl.h"

namespace kqb::sim {

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Bytes as readable text: printable ASCII as is, \r \n \t \\ and \xHH otherwise; long binary runs as hex.
std::string Escape(std::string_view b) {
  static const char* hex = "0123456789ABCDEF";
  std::string o;
  if (b.size() > 64) {
    o = "[" + std::to_string(b.size()) + " bytes] ";
    for (unsigned char c : b) {
      o += hex[c >> 4];
      o += hex[c & 15];
    }
    return o;
  }
  for (unsigned char c : b) {
    if (c == '\r') o += "\\r";
    else if (c == '\n') o += "\\n";
    else if (c == '\t') o += "\\t";
    else if (c == '\\') o += "\\\\";
    else if (c >= 0x20 && c < 0x7f) o += char(c);
    else {
      o += "\\x";
      o += hex[c >> 4];
      o += hex[c & 15];
    }
  }
  return o;
}

void Simulator::Impl::Log(const std::string& who, char dir, std::string_view bytes) {
  std::lock_guard<std::mutex> lk(logMu);
  if (!log.is_open()) return;
  const auto now = std::chrono::system_clock::now();
  const auto t = std::chrono::system_clock::to_time_t(now);
  const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  log << stamp << FormatC(".%03d", ms) << ' ' << who << ' ' << dir << ' ' << Escape(bytes) << '\n';
  log.flush();
}

void Simulator::Impl::Wake(Port& p) {
  const char c = 1;
  (void)!::write(p.wake[1], &c, 1);
}

void Simulator::Impl::Schedule(Port& p, int delayMs, std::string bytes) {
  p.due.emplace(NowMs() + (delayMs > 0 ? delayMs : 0), std::move(bytes));
  Wake(p);
}

// ---- port threads
void Simulator::Impl::WriteAll(Port& p, const std::string& bytes) {
  size_t done = 0;
  const long long deadline = NowMs() + 2000;
  while (done < bytes.size()) {
    ssize_t n = ::write(p.master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    if (NowMs() > deadline || !running.load()) break;
    pollfd pf{p.master, POLLOUT, 0};
    ::poll(&pf, 1, 20);
  }
  Log(Name(p), '>', std::string_view(bytes).substr(0, done));
  if (done < bytes.size()) Log(Name(p), '!', std::to_string(bytes.size() - done) + " bytes not taken by the line");
}

void Simulator::Impl::PortLoop(Port& p) {
  char buf[4096];
  while (running.load()) {
    int timeout = 100;
    {
      std::lock_guard<std::mutex> lk(mu);
      if (!p.due.empty()) {
        const long long wait = p.due.begin()->first - NowMs();
        timeout = int(std::clamp(wait, 0LL, 100LL));
      }
    }
    pollfd pf[2] = {{p.master, POLLIN, 0}, {p.wake[0], POLLIN, 0}};
    ::poll(pf, 2, timeout);
    if (pf[1].revents & POLLIN) {
      char w[64];
      while (::read(p.wake[0], w, sizeof w) > 0) {
      }
    }
    if (pf[0].revents & POLLIN) {
      for (;;) {
        ssize_t n = ::read(p.master, buf, sizeof buf);
        if (n <= 0) break;
        Log(Name(p), '<', std::string_view(buf, size_t(n)));
        std::lock_guard<std::mutex> lk(mu);
        Input(p, std::string_view(buf, size_t(n)));
      }
    } else if (pf[0].revents & (POLLHUP | POLLERR)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> out;
    {
      std::lock_guard<std::mutex> lk(mu);
      const long long now = NowMs();
      while (!p.due.empty() && p.due.begin()->first <= now) {
        out.push_back(std::move(p.due.begin()->second));
        p.due.erase(p.due.begin());
      }
    }
    for (const auto& b : out) WriteAll(p, b);
  }
}

bool Simulator::Impl::AddPort(int com, Role role, int device, std::string& error) {
  auto p = std::make_unique<Port>();
  p->com = com;
  p->role = role;
  p->device = device;
  if (device >= 0) p->heldTime = fx.spectrometers[size_t(device)].initialTime;
  char name[128] = {};
  if (::openpty(&p->master, &p->slave, name, nullptr, nullptr) != 0) {
    error = "cannot create a pseudo-terminal: " + std::string(std::strerror(errno));
    return false;
  }
  p->slaveName = name;
  termios t{};
  ::tcgetattr(p->slave, &t);
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, B115200);
  ::cfsetospeed(&t, B115200);
  ::tcsetattr(p->slave, TCSANOW, &t);
  ::fcntl(p->master, F_SETFL, ::fcntl(p->master, F_GETFL) | O_NONBLOCK);
  ::fcntl(p->master, F_SETFD, FD_CLOEXEC);
  ::fcntl(p->slave, F_SETFD, FD_CLOEXEC);
  if (::pipe2(p->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = "cannot create a pipe: " + std::string(std::strerror(errno));
    return false;
  }
  p->link = comDir + "/COM" + std::to_string(com);
  struct stat st {};
  if (::lstat(p->link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = p->link + " exists and is not a link; not replaced";
      ClosePort(*p);
      return false;
    }
    ::unlink(p->link.c_str());  // a link left by an earlier run
  }
  if (::symlink(name, p->link.c_str()) != 0) {
    error = "cannot create " + p->link + ": " + std::strerror(errno);
    p->link.clear();
    ClosePort(*p);
    return false;
  }
  ports.push_back(std::move(p));
  return true;
}

void Simulator::Impl::ClosePort(Port& p) {
  for (int* fd : {&p.master, &p.slave, &p.wake[0], &p.wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void Simulator::Impl::RemoveLink(Port& p) {
  if (p.link.empty()) return;
  char target[256] = {};
  const ssize_t n = ::readlink(p.link.c_str(), target, sizeof target - 1);
  if (n > 0 && p.slaveName == std::string(target, size_t(n))) ::unlink(p.link.c_str());
  p.link.clear();
}

void Simulator::Impl::ControlLoop() {
  struct Client {
    int fd;
    std::string in;
  };
  std::vector<Client> clients;
  while (ctlRunning.load()) {
    std::vector<pollfd> pf;
    pf.push_back({ctlWake[0], POLLIN, 0});
    for (const auto& l : listeners) pf.push_back({l.fd, POLLIN, 0});
    for (const auto& c : clients) pf.push_back({c.fd, POLLIN, 0});
    if (::poll(pf.data(), pf.size(), 200) < 0 && errno != EINTR) break;
    size_t i = 1;
    for (const auto& l : listeners) {
      if (pf[i++].revents & POLLIN) {
        int c = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          timeval tv{5, 0};
          ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
          clients.push_back({c, {}});
        }
      }
    }
    std::vector<Client> keep;
    for (size_t k = 0; k < clients.size(); ++k) {
      Client& c = clients[k];
      bool alive = true;
      if (i + k < pf.size() && (pf[i + k].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) alive = false;
        else c.in.append(buf, size_t(n));
        size_t nl;
        while (alive && (nl = c.in.find('\n')) != std::string::npos) {
          std::string line = c.in.substr(0, nl);
          c.in.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          const std::string answer = ControlOne(line) + "\n";
          size_t done = 0;
          while (done < answer.size()) {
            ssize_t m = ::send(c.fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
            if (m <= 0) {
              alive = false;
              break;
            }
            done += size_t(m);
          }
        }
        if (alive && c.in.size() > 65536) alive = false;  // no line end in sight: not a control client
      }
      if (alive) keep.push_back(std::move(c));
      else ::close(c.fd);
    }
    clients.swap(keep);
    if (pf[0].revents & POLLIN) {
      char w[64];
      while (::read(ctlWake[0], w, sizeof w) > 0) {
      }
    }
  }
  for (auto& c : clients) ::close(c.fd);
}

Simulator::Simulator(Fixture fixture) : impl_(std::make_unique<Impl>(std::move(fixture))) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::SetTranscript(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> lk(impl_->logMu);
  impl_->log.open(path, std::ios::binary | std::ios::app);
  if (!impl_->log) {
    error = "cannot write the transcript \"" + path + "\"";
    return false;
  }
  return true;
}

bool Simulator::Start(const std::string& comDir, std::string& error) {
  Impl& m = *impl_;
  if (m.running.load()) {
    error = "the simulator is already running";
    return false;
  }
  struct stat st {};
  if (::stat(comDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "the port folder \"" + comDir + "\" does not exist";
    return false;
  }
  m.comDir = comDir;
  while (m.comDir.size() > 1 && m.comDir.back() == '/') m.comDir.pop_back();
  bool ok = true;
  if (m.fx.relay.port) ok = m.AddPort(m.fx.relay.port, Role::Relay, -1, error);
  if (ok && m.fx.tester.port) ok = m.AddPort(m.fx.tester.port, Role::Tester, -1, error);
  for (size_t i = 0; ok && i < m.fx.spectrometers.size(); ++i)
    if (m.fx.spectrometers[i].port) ok = m.AddPort(m.fx.spectrometers[i].port, Role::Spectrometer, int(i), error);
  for (size_t i = 0; ok && i < m.fx.supplies.size(); ++i) {
    ok = m.AddPort(m.fx.supplies[i].port, Role::Supply, -1, error);
    if (ok) m.ports.back()->supply = std::make_unique<SupplyPeer>(m.fx.supplies[i]);
  }
  if (!ok) {
    for (auto& p : m.ports) {
      m.RemoveLink(*p);
      m.ClosePort(*p);
    }
    m.ports.clear();
    return false;
  }
  m.running.store(true);
  for (auto& p : m.ports) {
    Impl::Port* raw = p.get();
    p->thread = std::thread([&m, raw] { m.PortLoop(*raw); });
  }
  return true;
}

bool Simulator::Listen(const std::string& socketPath, std::string& error) {
  Impl& m = *impl_;
  sockaddr_un addr{};
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
    error = "the control socket path is empty or too long";
    return false;
  }
  for (const auto& l : m.listeners)
    if (l.path == socketPath) return true;
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = socketPath + " exists and is not a socket; not replaced";
      return false;
    }
    ::unlink(socketPath.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot create the control socket: ") + std::strerror(errno);
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    error = "cannot listen on " + socketPath + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (m.ctlRunning.load()) {
    // Join the serving thread, then restart it with the new listener.
    m.ctlRunning.store(false);
    (void)!::write(m.ctlWake[1], "x", 1);
    m.ctlThread.join();
  } else if (m.ctlWake[0] < 0 && ::pipe2(m.ctlWake, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    ::close(fd);
    ::unlink(socketPath.c_str());
    return false;
  }
  m.listeners.push_back({fd, socketPath});
  m.ctlRunning.store(true);
  m.ctlThread = std::thread([&m] { m.ControlLoop(); });
  return true;
}

void Simulator::Stop() {
  Impl& m = *impl_;
  if (m.ctlRunning.load()) {
    m.ctlRunning.store(false);
    (void)!::write(m.ctlWake[1], "x", 1);
  }
  if (m.ctlThread.joinable()) m.ctlThread.join();
  for (auto& l : m.listeners) {
    ::close(l.fd);
    struct stat st {};
    if (::lstat(l.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(l.path.c_str());
  }
  m.listeners.clear();
  for (int* fd : {&m.ctlWake[0], &m.ctlWake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  m.running.store(false);
  for (auto& p : m.ports) {
    m.Wake(*p);
    if (p->thread.joinable()) p->thread.join();
  }
  for (auto& p : m.ports) {
    m.RemoveLink(*p);
    m.ClosePort(*p);
  }
  m.ports.clear();
}

std::string Simulator::Control(std::string_view line) { return impl_->ControlOne(line); }

std::string Simulator::LinkPath(int com) const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  for (const auto& p : impl_->ports)
    if (p->com == com) return p->link;
  return {};
}

}  // namespace kqb::sim
