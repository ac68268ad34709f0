// The method processors of a skeleton: how the calls that the dispatcher posts are run.
#ifndef TSRO_BINDING_METHOD_PROCESSORS_H
#define TSRO_BINDING_METHOD_PROCESSORS_H

#include <functional>
#include <memory>

#include "binding/task_dispatcher.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/thread_pool.h"

namespace rk::com::cpp_binding::skeleton::detail {

// Mode 1: calls run in parallel on the pool.
class Parallel_method_processor final : public Method_processor {
public:
    explicit Parallel_method_processor(static_thread_pool& pool);
    std::uint8_t processing_mode() const override { return 1; }
    void post(std::function<void()>&& call) override;

private:
    const std::shared_ptr<Thread_pool_view> m_View;
};

// Mode 2: calls run one at a time in arrival order.
class Sequential_method_processor final : public Method_processor {
public:
    explicit Sequential_method_processor(static_thread_pool& pool);
    std::uint8_t processing_mode() const override { return 2; }
    void post(std::function<void()>&& call) override;

private:
    const std::shared_ptr<Strand> m_Strand;
};

// Any other mode: calls are dropped.
class Noop_method_processor final : public Method_processor {
public:
    std::uint8_t processing_mode() const override { return 0; }
    void post(std::function<void()>&& call) override { call = nullptr; }
};

std::unique_ptr<Method_processor> make_method_processor(Method_call_processing_mode mode, static_thread_pool& pool);

}  // namespace rk::com::cpp_binding::skeleton::detail

#endif  // TSRO_BINDING_METHOD_PROCESSORS_H
