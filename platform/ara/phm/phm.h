// Stand-in for platform health management: checkpoints are counted and logged at verbose level.
#ifndef TSRO_PLATFORM_ARA_PHM_PHM_H
#define TSRO_PLATFORM_ARA_PHM_PHM_H

#include <atomic>
#include <cstdint>
#include <string>

namespace ara::phm {

class Phm_client_interface {
public:
    virtual ~Phm_client_interface() = default;
    // Returns a reference, not a copy, so a caller must not keep it beyond the client's lifetime.
    virtual const std::string& InstallationName() const noexcept = 0;
};

class Phm_client final : public Phm_client_interface {
public:
    explicit Phm_client(std::string installationName);
    Phm_client(const Phm_client&) = delete;
    Phm_client& operator=(const Phm_client&) = delete;

    const std::string& InstallationName() const noexcept override { return m_InstallationName; }

private:
    // Not changed after construction, so reporting threads can read it without a lock.
    std::string m_InstallationName;
};

class SupervisionEntity final {
public:
    explicit SupervisionEntity(Phm_client_interface& client) noexcept : m_Client(client) {}
    SupervisionEntity(const SupervisionEntity&) = delete;
    SupervisionEntity& operator=(const SupervisionEntity&) = delete;

    // Any thread may report.
    void CheckpointReached(std::uint16_t supervision, std::uint16_t checkpoint) noexcept;

    // One total over every supervision and checkpoint id; it may already be outdated on return
    // while other threads report.
    std::uint64_t CheckpointCount() const noexcept { return m_Count.load(); }

private:
    // Not owned: CheckpointReached reads the installation name through it, so the client must
    // outlive this entity.
    Phm_client_interface& m_Client;
    // Atomic because threads report concurrently; a plain increment could lose counts.
    std::atomic<std::uint64_t> m_Count{0};
};

class HealthChannel final {
public:
    explicit HealthChannel(Phm_client_interface& client) noexcept : m_Client(client) {}
    HealthChannel(const HealthChannel&) = delete;
    HealthChannel& operator=(const HealthChannel&) = delete;

private:
    // Bound at construction but read by no member, hence the attribute against compiler warnings.
    [[maybe_unused]] Phm_client_interface& m_Client;
};

}  // namespace ara::phm

#endif  // TSRO_PLATFORM_ARA_PHM_PHM_H
