#pragma once
// One clipboard-and-keystroke sequence at a time. Each sequence saves what the user had on the
// clipboard, puts its own text there, types, and puts the saved text back; two that overlap save
// each other's text and the user's is lost.

#include <cstddef>
#include <mutex>

namespace orvale {

class DeliveryLine {
 public:
  // Held for one whole sequence; the next one starts when it is let go.
  class Turn {
   public:
    explicit Turn(DeliveryLine& line);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    DeliveryLine& line_;
  };

  // Waits until no other sequence runs, and returns the turn that holds the line.
  Turn take() { return Turn(*this); }
  // How many sequences are waiting for their turn.
  std::size_t waiting() const;

 private:
  std::mutex line_;
  mutable std::mutex count_mutex_;
  std::size_t waiting_ = 0;
};

}  // namespace orvale
