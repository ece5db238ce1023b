#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace cinlume {

// A reference to a callable for the length of one call: what a row job or a row runner is
// while a stage runs. It holds the callable's address, never a copy, so making one never
// allocates (a std::function holding a lambda with a few captures would, on every frame). The
// callable must outlive the reference: pass lambdas straight to the call, or name them with
// `auto` first, never as a `FunctionRef` variable initialised from a temporary.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
  public:
    // A plain function: its address is kept.
    FunctionRef(R (*function)(Args...)) noexcept
        : function_(reinterpret_cast<void (*)()>(function)), call_(&call_function) {}

    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             !std::is_function_v<std::remove_reference_t<F>> &&
             std::is_invocable_r_v<R, F&, Args...>) FunctionRef(F&& callable)
    noexcept
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_(&call_object<std::remove_reference_t<F>>) {}

    R operator()(Args... args) const { return call_(*this, std::forward<Args>(args)...); }

  private:
    static R call_function(const FunctionRef& self, Args... args) {
        return reinterpret_cast<R (*)(Args...)>(self.function_)(std::forward<Args>(args)...);
    }
    template <class F>
    static R call_object(const FunctionRef& self, Args... args) {
        return std::invoke(*static_cast<F*>(self.object_), std::forward<Args>(args)...);
    }

    union {
        void* object_;
        void (*function_)();
    };
    R (*call_)(const FunctionRef&, Args...);
};

// Per-pixel stages work on ranges of rows. A RowRunner decides how a range is carried out: all
// on the calling thread, or split into bands across threads. Each band has an index below
// MAX_ROW_BANDS so that a job can give every band its own scratch.
inline constexpr unsigned MAX_ROW_BANDS = 2;
using RowJob = FunctionRef<void(std::uint32_t begin, std::uint32_t end, unsigned band)>;
using RowRunner = FunctionRef<void(std::uint32_t begin, std::uint32_t end, const RowJob& job)>;

// The whole range on the calling thread, as band 0.
inline void run_rows_here(std::uint32_t begin, std::uint32_t end, const RowJob& job) {
    job(begin, end, 0);
}

}  // namespace cinlume
