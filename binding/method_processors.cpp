#include "binding/method_processors.h"

namespace rk::com::cpp_binding::skeleton::detail {

Parallel_method_processor::Parallel_method_processor(static_thread_pool& pool)
    : m_Pool(&pool), m_View(std::make_shared<Thread_pool_view>(pool)) {}

void Parallel_method_processor::post(std::function<void()>&& call) {
    std::shared_ptr<Thread_pool_view> view;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        view = m_View;
    }
    view->post(std::move(call));
}

void Parallel_method_processor::wait() {
    std::shared_ptr<Thread_pool_view> old;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        old = std::exchange(m_View, std::make_shared<Thread_pool_view>(*m_Pool));
    }
    old->internal_wait();
}

Sequential_method_processor::Sequential_method_processor(static_thread_pool& pool)
    : m_Pool(&pool), m_Strand(std::make_shared<Strand>(pool)) {}

void Sequential_method_processor::post(std::function<void()>&& call) {
    std::shared_ptr<Strand> strand;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        strand = m_Strand;
    }
    strand->post(std::move(call));
}

void Sequential_method_processor::wait() {
    std::shared_ptr<Strand> old;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        old = std::exchange(m_Strand, std::make_shared<Strand>(*m_Pool));
    }
    old->internal_wait();
}

std::unique_ptr<Method_processor> make_method_processor(Method_call_processing_mode mode, static_thread_pool& pool) {
    switch (mode) {
        case 1:
            return std::make_unique<Parallel_method_processor>(pool);
        case 2:
            return std::make_unique<Sequential_method_processor>(pool);
        default:
            return std::make_unique<Noop_method_processor>();
    }
}

}  // namespace rk::com::cpp_binding::skeleton::detail
