// Serial port over termios: raw 8N1, exclusive open, one reader thread per open port.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ascii.h"

namespace kqb {

namespace {

constexpr int kPollMs = 20;          // reader wake-up interval when the wake-up pipe could not be made
constexpr int kWriteSlackMs = 1000;  // a write may take this long beyond the line time of its bytes

bool BaudToSpeed(int baud, speed_t& out) {
  struct Entry {
    int baud;
    speed_t speed;
  };
  static const Entry kTable[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                                 {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                                 {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& e : kTable) {
    if (e.baud == baud) {
      out = e.speed;
      return true;
    }
  }
  return false;
}

// "COM3" -> 3; 0 for any other form. The prefix is matched without regard to case, as the original system did.
int ComNumber(std::string_view name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  if (!EqualNoCaseAscii(name.substr(0, 3), "COM")) return 0;
  if (name[3] == '0') return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return (n >= 1 && n <= 256) ? n : 0;
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ErrnoText(int e) { return std::strerror(e); }

}  // namespace

struct SerialPort::Impl {
  std::string port;
  int baud = 115200;

  std::mutex lifeMu;  // Open/Close against each other
  // Guards fd against Close during one write or flush call; never held across a wait, so Close takes it within
  // one system call's time however many threads keep writing.
  std::mutex fdMu;
  std::mutex writerMu;  // one writer at a time, so the bytes of two writes never interleave
  std::atomic<int> fd{-1};
  std::atomic<unsigned> generation{0};  // counts opens: a writer of an earlier open never touches a later one's fd
  std::atomic<bool> connected{false};
  std::atomic<bool> stop{false};
  std::thread reader;

  mutable std::mutex rxMu;
  std::string rx;
  // When the bytes of rx arrived: one entry per read of the reader (byte count, steady ms), oldest first.
  std::deque<std::pair<size_t, long long>> rxChunks;

  // Takes count bytes from the front of rx (rxMu held), with their arrival times when asked.
  std::string TakeLocked(size_t count, std::vector<long long>* arrivedMs) {
    count = std::min(count, rx.size());
    std::string out = rx.substr(0, count);
    rx.erase(0, count);
    if (arrivedMs) arrivedMs->reserve(arrivedMs->size() + count);
    size_t left = count;
    while (left > 0 && !rxChunks.empty()) {
      auto& c = rxChunks.front();
      const size_t n = std::min(left, c.first);
      if (arrivedMs) arrivedMs->insert(arrivedMs->end(), n, c.second);
      c.first -= n;
      left -= n;
      if (c.first == 0) rxChunks.pop_front();
    }
    if (arrivedMs && left > 0) arrivedMs->insert(arrivedMs->end(), left, NowMs());
    return out;
  }
  std::condition_variable rxCv;  // notified when bytes arrive, the line is lost or the port closes
  int wake[2] = {-1, -1};        // Close() writes to wake[1] so the reader leaves its poll at once

  std::mutex handlerMu;
  std::function<void(int)> handler;
  // A handler set from inside the handler takes effect when the running call has returned.
  bool pendingSet = false;
  std::function<void(int)> pending;
  std::atomic<std::thread::id> readerId{};

  mutable std::mutex errMu;
  std::string lastError;

  void SetError(std::string text) {
    std::lock_guard<std::mutex> lk(errMu);
    lastError = std::move(text);
  }

  void ReaderLoop(int f) {
    readerId.store(std::this_thread::get_id());
    char buf[4096];
    while (!stop.load()) {
      pollfd ps[2] = {{f, POLLIN, 0}, {wake[0], POLLIN, 0}};
      pollfd& p = ps[0];
      int r = ::poll(ps, wake[0] >= 0 ? 2 : 1, kPollMs);
      if (r < 0) {
        if (errno == EINTR) continue;
        Lost("poll failed: " + ErrnoText(errno));
        return;
      }
      if (r == 0 || (p.revents == 0 && stop.load())) continue;
      int got = 0;
      bool lost = false;
      std::string lostWhy;
      for (;;) {
        ssize_t n = ::read(f, buf, sizeof buf);
        if (n > 0) {
          std::lock_guard<std::mutex> lk(rxMu);
          rx.append(buf, size_t(n));
          rxChunks.emplace_back(size_t(n), NowMs());
          got += int(n);
          continue;
        }
        // With VMIN = VTIME = 0 an empty line reads as 0 bytes; a hang-up shows in the poll events or as EIO.
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        lost = true;
        lostWhy = ErrnoText(errno);
        break;
      }
      if (got > 0) {
        int waiting;
        {
          std::lock_guard<std::mutex> lk(rxMu);
          waiting = int(rx.size());
        }
        rxCv.notify_all();
        std::lock_guard<std::mutex> lk(handlerMu);
        if (handler) handler(waiting);
        if (pendingSet) {
          handler = std::move(pending);
          pending = nullptr;
          pendingSet = false;
        }
      }
      if (lost || (got == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))) {
        Lost(lost ? lostWhy : std::string("the device hung up"));
        return;
      }
    }
  }

  void Lost(const std::string& why) {
    connected.store(false);
    SetError(port + ": connection lost (" + why + ")");
    Notify();
  }

  void Notify() {
    { std::lock_guard<std::mutex> lk(rxMu); }
    rxCv.notify_all();
  }

  void CloseLocked() {
    stop.store(true);
    if (wake[1] >= 0) {
      const char c = 0;
      while (::write(wake[1], &c, 1) < 0 && errno == EINTR) {
      }
    }
    if (reader.joinable()) reader.join();
    for (int& w : wake) {
      if (w >= 0) ::close(w);
      w = -1;
    }
    readerId.store(std::thread::id{});
    std::lock_guard<std::mutex> wl(fdMu);
    int f = fd.exchange(-1);
    if (f >= 0) {
      ::ioctl(f, TIOCNXCL);  // the exclusive flag outlives the descriptor while the far end keeps the line open
      ::flock(f, LOCK_UN);
      ::close(f);
    }
    connected.store(false);
    Notify();
  }
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() { Close(); }

void SerialPort::SetPort(std::string name) {
  std::lock_guard<std::mutex> lk(impl_->lifeMu);
  impl_->port = std::move(name);
}

const std::string& SerialPort::Port() const { return impl_->port; }

void SerialPort::SetBaudRate(int baud) {
  std::lock_guard<std::mutex> lk(impl_->lifeMu);
  impl_->baud = baud;
}

bool SerialPort::Open() {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lk(m.lifeMu);
  m.CloseLocked();

  const std::string path = DevicePath(m.port);
  if (path.empty()) {
    m.SetError("\"" + m.port + "\" is not a serial port name (COM1 to COM256)");
    return false;
  }
  speed_t speed;
  if (!BaudToSpeed(m.baud, speed)) {
    m.SetError(m.port + ": baud rate " + std::to_string(m.baud) + " is not supported");
    return false;
  }
  int f = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (f < 0) {
    int e = errno;
    if (e == ENOENT) m.SetError(m.port + ": no such serial port (" + path + ")");
    else if (e == EBUSY) m.SetError(m.port + ": the port is in use by another program");
    else m.SetError(m.port + ": cannot open " + path + " (" + ErrnoText(e) + ")");
    return false;
  }
  auto fail = [&](std::string text) {
    ::close(f);
    m.SetError(std::move(text));
    return false;
  };
  if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EWOULDBLOCK) return fail(m.port + ": the port is in use by another program");
    return fail(m.port + ": cannot lock " + path + " (" + ErrnoText(e) + ")");
  }
  termios tio{};
  if (::tcgetattr(f, &tio) != 0)
    return fail(m.port + ": " + path + " is not a serial device (" + ErrnoText(errno) + ")");
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(f, TCSANOW, &tio) != 0)
    return fail(m.port + ": cannot set the line parameters (" + ErrnoText(errno) + ")");
  if (::ioctl(f, TIOCEXCL) != 0) return fail(m.port + ": cannot take the port exclusively (" + ErrnoText(errno) + ")");
  ::tcflush(f, TCIOFLUSH);

  {
    std::lock_guard<std::mutex> rl(m.rxMu);
    m.rx.clear();
    m.rxChunks.clear();
  }
  {
    std::lock_guard<std::mutex> wl(m.fdMu);
    m.fd.store(f);
    m.generation.fetch_add(1);
  }
  m.stop.store(false);
  m.connected.store(true);
  m.SetError("");
  // Without the pipe the reader still sees the stop flag within its poll interval.
  if (::pipe2(m.wake, O_CLOEXEC | O_NONBLOCK) != 0) m.wake[0] = m.wake[1] = -1;
  m.reader = std::thread([&m, f] { m.ReaderLoop(f); });
  return true;
}

void SerialPort::Close() {
  std::lock_guard<std::mutex> lk(impl_->lifeMu);
  impl_->CloseLocked();
}

bool SerialPort::Connected() const { return impl_->connected.load(); }

int SerialPort::WriteStr(std::string_view bytes) {
  Impl& m = *impl_;
  // Writers queue here, not on the descriptor's lock: a writer waiting for its turn holds nothing Close needs.
  std::unique_lock<std::mutex> turn(m.writerMu, std::defer_lock);
  while (!turn.try_lock()) {
    if (m.stop.load() || !m.connected.load()) {
      m.SetError(m.port + ": the port is not open");
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  unsigned gen;
  {
    std::lock_guard<std::mutex> wl(m.fdMu);
    gen = m.generation.load();
    if (m.fd.load() < 0 || !m.connected.load() || m.stop.load()) {
      m.SetError(m.port + ": the port is not open");
      return -1;
    }
  }
  // Line time of the bytes (10 bits each) plus slack; a peer that never drains its side cannot hold us longer.
  const long long deadline = NowMs() + kWriteSlackMs + (long long)bytes.size() * 10000 / (m.baud > 0 ? m.baud : 115200);
  size_t done = 0;
  while (done < bytes.size()) {
    int f;
    ssize_t n;
    int err = 0;
    {
      // The descriptor is used only while it is this open's; Close sets the stop flag first, so a writer of a
      // port being closed gives up at its next step.
      std::lock_guard<std::mutex> wl(m.fdMu);
      f = m.fd.load();
      if (f < 0 || m.stop.load() || m.generation.load() != gen) {
        m.SetError(m.port + ": the port was closed during a write, after " + std::to_string(done) + " of " +
                   std::to_string(bytes.size()) + " bytes");
        return -1;
      }
      n = ::write(f, bytes.data() + done, bytes.size() - done);
      if (n < 0) err = errno;
    }
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && err != EAGAIN && err != EWOULDBLOCK) {
      m.SetError(m.port + ": write failed (" + ErrnoText(err) + ")");
      return -1;
    }
    long long left = deadline - NowMs();
    if (left <= 0) {
      m.SetError(m.port + ": write timed out after " + std::to_string(done) + " of " + std::to_string(bytes.size()) +
                 " bytes");
      return -1;
    }
    // Waits for room without the descriptor's lock, in short steps so the stop flag is seen soon. A descriptor
    // closed meanwhile only ends this poll early; the next step sees the close.
    pollfd p{f, POLLOUT, 0};
    int r = ::poll(&p, 1, int(left < 20 ? left : 20));
    if (r > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT)) {
      m.SetError(m.port + ": write failed (the device hung up)");
      return -1;
    }
  }
  return int(done);
}

bool SerialPort::WaitForInput(int count, int timeoutMs) {
  Impl& m = *impl_;
  std::unique_lock<std::mutex> lk(m.rxMu);
  return m.rxCv.wait_for(lk, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0), [&] {
    return m.rx.size() >= size_t(count > 0 ? count : 1) || !m.connected.load() || m.stop.load();
  }) && m.rx.size() >= size_t(count > 0 ? count : 1);
}

int SerialPort::InputCount() const {
  std::lock_guard<std::mutex> lk(impl_->rxMu);
  return int(impl_->rx.size());
}

std::string SerialPort::ReadStr(int count) {
  std::lock_guard<std::mutex> lk(impl_->rxMu);
  return impl_->TakeLocked(count < 0 ? impl_->rx.size() : size_t(count), nullptr);
}

std::string SerialPort::ReadStrTimed(std::vector<long long>& arrivedMs) {
  std::lock_guard<std::mutex> lk(impl_->rxMu);
  return impl_->TakeLocked(impl_->rx.size(), &arrivedMs);
}

long long SerialPort::SteadyNowMs() { return NowMs(); }

void SerialPort::ClearBuffer() {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> wl(m.fdMu);
  const int f = m.fd.load();
  // Drop what the line still holds first, then what the reader already took in. Only the input side: every
  // write has finished from its caller's view, and flushing the output queue would drop a command already
  // reported written (on a pty it even drops what the far end has not read yet).
  if (f >= 0) ::tcflush(f, TCIFLUSH);
  std::lock_guard<std::mutex> lk(m.rxMu);
  m.rx.clear();
  m.rxChunks.clear();
}

void SerialPort::SetOnRxChar(std::function<void(int count)> handler) {
  Impl& m = *impl_;
  if (m.readerId.load() == std::this_thread::get_id()) {
    // From inside the handler: the reader holds handlerMu and applies this once the call returns.
    m.pending = std::move(handler);
    m.pendingSet = true;
    return;
  }
  std::lock_guard<std::mutex> lk(m.handlerMu);
  m.handler = std::move(handler);
}

std::string SerialPort::LastError() const {
  std::lock_guard<std::mutex> lk(impl_->errMu);
  return impl_->lastError;
}

std::string SerialPort::DevicePath(std::string_view comName) {
  const int n = ComNumber(comName);
  if (n == 0) return {};
  const char* dir = std::getenv("KQB_COMDIR");
  if (dir && *dir) {
    std::string d(dir);
    if (d.back() != '/') d += '/';
    return d + "COM" + std::to_string(n);
  }
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::vector<std::string> SerialPort::ListPorts() {
  std::vector<std::string> out;
  for (int n = 1; n <= 256; ++n) {
    std::string name = "COM" + std::to_string(n);
    struct stat st {};
    if (::stat(DevicePath(name).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) out.push_back(name);
  }
  return out;
}

}  // namespace kqb
