/*
 * Serves canned HTTP replies on a loopback port chosen by the kernel. One thread accepts
 * connections and starts a worker thread for each; the worker reads the request head, logs it,
 * picks a reply and writes it. Replies are looked up under mutex_: the on_any reply comes first,
 * then an exact path match, then the path without its query, and 404 last. The destructor writes
 * to a self-pipe that every poll also watches, so the acceptor exits and delays end early. It
 * joins the acceptor before the workers, so no worker can be added once the list is swapped out.
 */
#include "data/tests/http_test_server.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

http_test_server::http_test_server() {
  // A proxy named in the environment must not take the loopback requests.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  // The pipe is made before the acceptor thread starts, so both of its ends are valid for every
  // poll.
  if (pipe(stop_pipe_) != 0) throw std::runtime_error("pipe");
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back into port_.
  addr.sin_port = 0;
  if (bind(listen_fd_, (sockaddr *)&addr, sizeof addr) != 0 || listen(listen_fd_, 16) != 0)
    throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, (sockaddr *)&addr, &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

http_test_server::~http_test_server() {
  // stopping_ is set before the byte is written, so any poll that wakes sees it. The byte is never
  // read, so the pipe stays readable and every later poll on it returns at once.
  stopping_ = true;
  (void)!write(stop_pipe_[1], "x", 1);
  // The acceptor is joined first so it can push no new worker. The workers are joined outside the
  // lock because serve itself takes mutex_.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    workers.swap(workers_);
  }
  for (std::thread &t : workers) t.join();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

// The path is appended as given; url("") ends at the port number.
std::string http_test_server::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void http_test_server::on(const std::string &path, const canned_reply &reply) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A second on() for the same path replaces the first, which the tests use to change a page
  // between calls.
  replies_[path] = reply;
}

void http_test_server::on_any(const canned_reply &reply) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Once set, this reply is used for every request, whatever the path.
  any_set_ = true;
  any_ = reply;
}

std::vector<std::string> http_test_server::requests() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Returns a copy, so callers can go through it without holding the lock.
  return requests_;
}

// True when the server is stopping (the wait is cut short).
bool http_test_server::wait_stop(int ms) {
  pollfd p = {stop_pipe_[0], POLLIN, 0};
  // Returns false only when the full wait passes with no stop. Callers of a delay take true as the
  // sign to give up.
  return poll(&p, 1, ms) > 0 || stopping_;
}

void http_test_server::accept_loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // A failed poll or a stop ends the loop. The listening socket stays open until the destructor
    // closes it.
    if (poll(p, 2, -1) < 0 || stopping_) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> hold(mutex_);
    // The worker owns fd and closes it when it is done.
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

static void send_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. Any error just
    // stops the sending.
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += (size_t)n;
  }
}

static const char *reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      // Any code not listed here gets the generic text "Status".
      return "Status";
  }
}

void http_test_server::serve(int fd) {
  canned_reply reply;
  bool raw_any;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A raw on_any reply skips reading the request, for clients that send nothing first. An empty
    // head is still logged.
    raw_any = any_set_ && any_.raw;
  }
  std::string head;
  if (!raw_any) {
    // Read the request head.
    char buf[4096];
    // Reads until the blank line that ends the head, or until 64 KiB is read. Each wait lasts at
    // most 5 s and ends early on a stop. A request body is never read.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (poll(p, 2, 5000) <= 0 || stopping_) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, (size_t)n);
    }
  }
  std::string path;
  size_t sp = head.find(' ');
  // Takes the text between the first two spaces, so "GET /quotes?s=IBM HTTP/1.1" gives
  // "/quotes?s=IBM". If there is no second space, substr runs to the end.
  if (sp != std::string::npos) path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(head);
    if (any_set_) {
      reply = any_;
    } else if (replies_.count(path)) {
      reply = replies_[path];
    } else if (replies_.count(path.substr(0, path.find('?')))) {
      reply = replies_[path.substr(0, path.find('?'))];
    } else {
      reply.status = 404;
      reply.body = "<html>not here</html>\n";
    }
  }
  // A stop during the delay closes the connection without sending anything.
  if (reply.delay_ms && wait_stop(reply.delay_ms)) {
    close(fd);
    return;
  }
  std::string out;
  // Raw replies send only the body, with no status line and no headers.
  if (!reply.raw) {
    // Content-Length is always the full body size, even when the body is cut, so the client can
    // tell it got less.
    out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n" +
          reply.headers + "Content-Length: " + std::to_string(reply.body.size()) +
          "\r\nConnection: close\r\n\r\n";
  }
  if (reply.truncate || reply.stall) {
    // A 10-byte body sends 5 bytes. A truncated reply ends there. A stalled one sends the other 5
    // after stall_after_ms, unless a stop comes first.
    send_all(fd, out + reply.body.substr(0, reply.body.size() / 2));
    if (reply.stall && !wait_stop(reply.stall_after_ms))
      send_all(fd, reply.body.substr(reply.body.size() / 2));
  } else {
    send_all(fd, out + reply.body);
  }
  // Shutting down the write side marks the end of the reply. Draining the client's input until it
  // has been idle for 200 ms means the close is not made with unread data, which can reset the
  // connection.
  shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket goes.
  char sink[256];
  pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 200) > 0 && recv(fd, sink, sizeof sink, 0) > 0) {
  }
  close(fd);
}
