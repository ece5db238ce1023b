// run_process on Windows: CreateProcessW with its standard output and error on pipes, each read
// by a thread of its own (Windows has no poll on pipes) while this one keeps the deadline. Signals
// and background programs are POSIX only.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "child_process.hpp"

namespace cinlume::test {

namespace {

// A handle closed on destruction, so no path out of a run leaks one.
class Handle {
  public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    void reset() {
        if (h_ != nullptr)
            CloseHandle(h_);
        h_ = nullptr;
    }

  private:
    HANDLE h_;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// `arg` quoted so that the C runtime's command-line parser gives it back unchanged: backslashes
// are literal except before a quote, where they and the quote are escaped.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// The read end and the child's (inheritable) write end of a pipe.
struct Pipe {
    Handle read;
    Handle write;
};

Pipe make_pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        fail("CreatePipe");
    // Only the write end goes to the child.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return {Handle(read), Handle(write)};
}

// Windows console programs end their text lines with CR LF; the tests compare lines as LF.
std::string lf_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    if (argv.empty())
        throw std::invalid_argument("no program to run");
    std::wstring line;
    for (const std::string& arg : argv) {
        if (!line.empty())
            line += L' ';
        append_quoted(line, wide(arg));
    }
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // No console input: a program that reads it sees the end at once.
    Handle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr));
    if (in.get() == nullptr)
        fail("cannot open NUL");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.write.get();
    startup.hStdError = err.write.get();
    PROCESS_INFORMATION info{};
    const std::wstring program = std::filesystem::path(argv[0]).wstring();
    const std::wstring cwd = options.cwd.wstring();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &info))
        fail("cannot start " + argv[0]);
    Handle process(info.hProcess);
    CloseHandle(info.hThread);
    // Only the child holds the write ends now, so each stream ends when the child does.
    out.write.reset();
    err.write.reset();
    in.reset();

    ProcessResult result;
    const RunningProcess child(static_cast<pid_t>(info.dwProcessId), result.out);
    const auto drain = [](HANDLE pipe, std::string& sink, const auto& after_read) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            sink.append(buffer, n);
            after_read();
        }
    };
    std::thread err_reader([&] { drain(err.read.get(), result.err, [] {}); });
    std::thread out_reader([&] {
        drain(out.read.get(), result.out, [&] {
            if (options.on_output)
                options.on_output(child);
        });
    });
    // A child still running at the deadline is ended; its pipes then close.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout).count();
    const bool killed =
        WaitForSingleObject(process.get(), static_cast<DWORD>(ms)) == WAIT_TIMEOUT &&
        TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    result.exit_status = static_cast<int>(code);
    result.out = lf_lines(result.out);
    result.err = lf_lines(result.err);
    if (killed) {
        throw std::runtime_error(argv[0] + " did not finish within " +
                                 std::to_string(options.timeout.count()) +
                                 " s; its output so far:\n" + result.out + result.err);
    }
    return result;
}

}  // namespace cinlume::test
