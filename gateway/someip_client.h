// The client side of a consumed SOME/IP service: the client object that finds the service and
// owns its fields; the client fields that write every received field value into transmit signals
// and switch their transmit I-PDUs; and the Set fields that turn received PDUs into remote Sets.
#ifndef TSRO_GATEWAY_SOMEIP_CLIENT_H
#define TSRO_GATEWAY_SOMEIP_CLIENT_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "ara/stdtypes/std_types.h"
#include "binding/future.h"
#include "binding/optional.h"
#include "binding/proxy.h"
#include "classic_stack/ComStack_Types.h"
#include "core/pdu_receiver.h"
#include "gateway/record_writers.h"
#include "gateway/someip_client_member.h"
#include "gateway/someip_field.h"
#include "monitoring/monitoring_framework.h"
#include "monitoring/someip_monitor.h"

// The abstract client field of proxy class TProxy.
template <typename TProxy>
class SomeIpClientFieldBase {
public:
    virtual ~SomeIpClientFieldBase() = default;
    // Subscribes the remote field on the proxy (an empty pointer does nothing).
    virtual void Listen(std::shared_ptr<TProxy> proxy) = 0;
    virtual std::unordered_set<unsigned short> GetTxPdus() = 0;
    // Caller holds the stack mutex.
    virtual void SetTxPdusTransmissionMode(bool mode) = 0;
    // Caller holds the stack mutex.
    virtual void setToInit() const = 0;  // fixed text
    // The service was lost: values that arrived before now are not written any more. Caller holds
    // the stack mutex.
    virtual void MarkServiceLost() = 0;
    // Unsubscribes and lets go of the proxy, after a handler call in progress has ended. Never
    // called with the stack mutex or the client mutex held (the handler takes the stack mutex).
    virtual void StopListening() = 0;
};

// Client field TMember (a TMemberType member of TProxy) with records TStruct keyed by TKeyMember:
// each record goes to the writers of its key.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
class SomeIpClientField : public SomeIpClientFieldBase<TProxy> {
    static_assert(std::is_same_v<typename TMemberType::FieldType, std::vector<TStruct>>,
                  "TStruct must be the record type of the field: the field's value is std::vector<TStruct>");

public:
    using StructMap = std::unique_ptr<gateway::KeyedWriters<TStruct, TKeyMemberType>>;

    explicit SomeIpClientField(StructMap structMap);
    ~SomeIpClientField() override;
    SomeIpClientField(const SomeIpClientField&) = delete;
    SomeIpClientField& operator=(const SomeIpClientField&) = delete;

    void Listen(std::shared_ptr<TProxy> proxy) override;
    std::unordered_set<unsigned short> GetTxPdus() override;
    void SetTxPdusTransmissionMode(bool mode) override;
    void setToInit() const override;
    void MarkServiceLost() override;
    void StopListening() override;

    // The receive handler, on the event's strand.
    void OnEventReceived();
    // Handler calls that have ended so far.
    std::uint64_t EventsProcessed() const { return m_Monitor->m_ProcCounter.load(); }

private:
    // Lets a handler call run only while its subscription is current; shared with the handler,
    // so a late call after the field is gone touches only this.
    struct ListenGuard {
        std::mutex mutex;   // held for the whole handler call
        bool active{true};  // guarded by mutex
    };

    // Set and let go on the search strand (Listen, StopListening) and at the end; the handler
    // reads it under its listen guard, which StopListening holds while it lets go.
    std::shared_ptr<TProxy> m_Proxy;
    // Set by the constructor, read-only after; its writers write under the stack mutex.
    StructMap m_StructMap;
    // Set by the constructor; its counters are atomic.
    std::unique_ptr<SomeipMonitoring_services::SomeipMonitor> m_Monitor;
    monitoring_framework::MonitoringFramework* m_Monitoring;  // set by the constructor
    std::unordered_set<PduIdType> m_TxPdus;                   // filled by the constructor, read-only after
    // Changed under the stack mutex (the handler, the loss handling); read alone at the end.
    std::atomic<bool> m_TxMode{true};
    // Set and reset on the search strand and at the end; shared with the handler, which holds
    // its mutex for a whole call.
    std::shared_ptr<ListenGuard> m_Guard;
    // Samples of the proxy's event received when the service was lost; -1: not lost. Written on
    // the search strand (under the stack mutex by the loss handling); the handler reads it under
    // the stack mutex.
    std::atomic<std::int64_t> m_LossMark{-1};
};

// Set field TField (a TFType member of proxy TServ) with records TStruct, built from received
// PDUs with the gateway's field structs. A Set whose outcome is an error stays pending and is sent
// again at the next dispatch of one of its PDUs, or when the service is found.
template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
class SomeIpProxyField : public SomeipFieldVec<TServ> {
    static_assert(std::is_same_v<typename TFType::FieldType, std::vector<TStruct>>,
                  "TStruct must be the record type of the field: the field's value is std::vector<TStruct>");

public:
    using StructList = std::unique_ptr<std::vector<std::unique_ptr<SomeIpFieldStruct<TStruct>>>>;

    explicit SomeIpProxyField(StructList structs);
    ~SomeIpProxyField() override;
    SomeIpProxyField(const SomeIpProxyField&) = delete;
    SomeIpProxyField& operator=(const SomeIpProxyField&) = delete;

    // Rebuilds the value and sets it when it changed (or `send` is true), else resends a pending
    // value.
    void UpdateFieldVec(TServ& proxy, PduIdType pdu, ara::stdtypes::Boolean send,
                        ara::stdtypes::Boolean unused) override;
    std::unordered_set<PduIdType> GetRxPdus() override;
    // Rebuilds the value and keeps it when it changed (or `keep` is true).
    void storeUpdateFieldVec(PduIdType pdu, ara::stdtypes::Boolean keep, ara::stdtypes::Boolean unused) override;
    // Sets the pending value, if any.
    void UpdateWithStoredFieldVec(TServ& proxy) override;

    // Set outcomes that were errors so far.
    std::uint64_t SetFailures() const { return m_Outcome->failures.load(); }

private:
    // What the replies told; written on the thread that delivers them, never under the client mutex.
    struct Outcome {
        std::mutex mutex;
        std::uint64_t failedGeneration{0};  // guarded by mutex; 0: none
        std::atomic<std::uint64_t> failures{0};
    };

    // A failure of the newest Set makes its value pending again; an older one is superseded.
    void TakeFailure();
    // Sets the value; m_ReplyLate tells whether its reply missed the 1 ms wait.
    void Send(TServ& proxy, const std::vector<TStruct>& value);
    void SendAndReport(TServ& proxy, const std::vector<TStruct>& value, const char* caller);
    static void Record(const std::shared_ptr<Outcome>& outcome, std::uint64_t generation,
                       ox::com::Future<std::vector<TStruct>> reply);

    // Every call of the field runs under its client's mutex, which guards these four.
    FieldValueBuilder<TStruct> m_Builder;  // its stored value is the pending one
    std::uint64_t m_Generation{0};         // of the newest value sent or kept
    std::vector<TStruct> m_Sent;           // the newest value sent, until its outcome is known
    bool m_ReplyLate{false};               // of the newest Set
    // Set by the constructor; shared with the replies' continuations (its own mutex and atomic).
    std::shared_ptr<Outcome> m_Outcome;
};

// The client object of one consumed service (proxy class TProxy).
template <typename TProxy>
class SomeIpClient : public PduReceiver {
public:
    using HandleType = typename TProxy::HandleType;
    using SomeIpFieldToSignalList = std::vector<std::unique_ptr<SomeIpClientFieldBase<TProxy>>>;
    using SetFieldList = std::vector<std::shared_ptr<SomeipFieldVec<TProxy>>>;

    SomeIpClient(SetFieldList& setFields, SomeIpFieldToSignalList&& fields);
    ~SomeIpClient() override;
    SomeIpClient(const SomeIpClient&) = delete;
    SomeIpClient& operator=(const SomeIpClient&) = delete;

    void StartProxy();
    // The search's handler, on the search's strand.
    void OnServiceFound(std::vector<HandleType> handles);
    std::unordered_set<PduIdType> GetRxPdus() override;
    // Never throws: a failure is logged and the reception goes on.
    void OnPduReceived(PduIdType pduId, ara::stdtypes::Boolean timeout) override;

    const std::string& ClientName() const { return m_ClientName; }

private:
    void OnServiceAvailable(const std::vector<HandleType>& handles);
    // `signature`: OnServiceFound's, which opens the loss line.
    void OnServiceLost(const char* signature);
    void resendReceivedUpdatesWhileUnavailable();
    void SetTxPdusTransmissionMode(ara::stdtypes::Boolean mode) const;

    std::mutex m_Mutex;
    std::shared_ptr<TProxy> m_Proxy;            // guarded by m_Mutex
    std::optional<HandleType> m_ProxyInstance;  // guarded by m_Mutex; the handle m_Proxy was built on
    // Built by the constructor, read-only after; the Set fields are called under m_Mutex.
    std::map<PduIdType, SetFieldList> m_PduMap;
    SetFieldList m_SetFields;  // each once, in list order; like m_PduMap
    // Set by StartProxy before the search runs; used again only by the destructor.
    std::shared_ptr<rk::com::cpp_binding::Find_service_handle> m_FindHandle;
    // Built by the constructor, read-only after; each field keeps its own rules.
    SomeIpFieldToSignalList m_Fields;
    std::string m_ClientName;                                 // set by StartProxy before the search runs
    monitoring_framework::MonitoringFramework* m_Monitoring;  // set by the constructor
    bool m_ServiceAvailable{false};                           // guarded by m_Mutex
    bool m_EverSubscribed{false};                             // search strand only
    std::unordered_set<PduIdType> m_StoredPduIds;             // guarded by m_Mutex
};

#include "gateway/detail/someip_client_impl.h"

#endif  // TSRO_GATEWAY_SOMEIP_CLIENT_H
