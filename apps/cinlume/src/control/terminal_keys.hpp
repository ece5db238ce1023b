#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace cinlume {

// Single key presses from the terminal the program was started in, while it runs. Only when
// standard input is a terminal: the terminal is put into a mode that hands over each key at once
// without echoing it (Ctrl+C still interrupts), and is put back as it was when this object goes,
// at exit, and on a fatal signal. Keys are read on a thread of their own and passed to `on_key`
// there.
class TerminalKeys {
  public:
    // None when standard input is not a terminal, or its mode cannot be changed: then nothing
    // is read and nothing changes.
    static std::unique_ptr<TerminalKeys> start(std::function<void(char)> on_key);
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

  private:
    explicit TerminalKeys(std::function<void(char)> on_key) : on_key_(std::move(on_key)) {}
    void run();

    std::function<void(char)> on_key_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace cinlume
