#ifndef PELLICOR_PLATFORM_DESCRIPTOR_POSIX_H_
#define PELLICOR_PLATFORM_DESCRIPTOR_POSIX_H_

#include <unistd.h>

#include <utility>

namespace Varnel::Livewire::Pellicor::platform {

// Internal to the POSIX files of this layer and their tests: a file
// descriptor that is closed with its owner. -1 holds none.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }

  int get() const { return fd_; }
  // Closes the descriptor now; a closed one stays closed.
  void Close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
};

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_DESCRIPTOR_POSIX_H_
