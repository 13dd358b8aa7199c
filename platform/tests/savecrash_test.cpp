// Saves killed at random points: a child process replaces a file again and
// again and is killed with SIGKILL while it does; the file is always one
// save's contents whole, and the temporary files the kills leave behind go
// at the next save once they are older than any save takes.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/testing/fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

class SaveCrashTest : public TempRootTest {};

// The contents of save k: its number and size, then bytes that depend on
// both, 1 KB to 256 KB long.
std::string save_contents(uint32_t k) {
  uint32_t size = 1024 + (uint32_t)((k * 2654435761u) % (256u * 1024u));
  std::string s(size, '\0');
  memcpy(&s[0], &k, 4);
  memcpy(&s[4], &size, 4);
  for (uint32_t i = 8; i < size; i++) s[i] = (char)(k * 31 + i * 7);
  return s;
}

bool is_whole_save(const std::string& s) {
  if (s.size() < 8) return false;
  uint32_t k;
  memcpy(&k, s.data(), 4);
  return s == save_contents(k);
}

std::vector<std::string> temporaries(const std::string& dir, const char* base) {
  std::vector<std::string> out;
  std::string prefix = std::string(".") + base + ".";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

TEST_F(SaveCrashTest, KilledSavesNeverLeaveACutFileAndTheirTemporariesGo) {
  const std::string path = root_.file("prices.dat");
  std::mt19937 rng(20261213);
  uint32_t next = 1;
  int rounds = 0;
  const int64_t until = kv_monotonic_ms() + 3000;
  while (rounds < 60 && kv_monotonic_ms() < until) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const uint32_t first = next;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child makes its saves' contents first, so that its time goes
      // to saving; it tells the parent each save it starts.
      close(ready[0]);
      std::vector<std::string> saves;
      for (uint32_t k = first; k < first + 8; k++) saves.push_back(save_contents(k));
      for (size_t i = 0;; i = (i + 1) % saves.size()) {
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        kv_write_file_atomic(path.c_str(), saves[i].data(), saves[i].size(), nullptr);
      }
    }
    close(ready[1]);
    // The kill lands inside one of the first few saves, wherever it is.
    int starts = 1 + (int)(rng() % 4);
    for (int i = 0; i < starts; i++) {
      char c;
      ASSERT_EQ(read(ready[0], &c, 1), 1) << "the saving child ended";
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ready[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    next = first + 8;
    std::string now;
    if (kv_read_file(path.c_str(), &now, nullptr)) {
      ASSERT_TRUE(is_whole_save(now)) << "round " << rounds << ": " << now.size() << " bytes";
    }
    rounds++;
  }
  EXPECT_GE(rounds, 5);
  // The next start comes later than any save takes: the temporaries are
  // made old, and the next save removes every one of them.
  for (const std::string& t : temporaries(root_.path(), "prices.dat")) {
    struct timespec old[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, root_.file(t.c_str()).c_str(), old, 0), 0);
  }
  std::string last = save_contents(0);
  ASSERT_TRUE(kv_write_file_atomic(path.c_str(), last.data(), last.size(), nullptr));
  EXPECT_EQ(temporaries(root_.path(), "prices.dat"), std::vector<std::string>{});
  std::string now;
  ASSERT_TRUE(kv_read_file(path.c_str(), &now, nullptr));
  EXPECT_EQ(now, last);
}

}  // namespace
