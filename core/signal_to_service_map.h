// The switchboard between the classic stack and the services: every received PDU id is handed
// to the receivers registered for it, through the id's timeout_handling::Pdu.
#ifndef TSRO_CORE_SIGNAL_TO_SERVICE_MAP_H
#define TSRO_CORE_SIGNAL_TO_SERVICE_MAP_H

#include <map>
#include <memory>
#include <vector>

#include "ara/log/logging.h"
#include "classic_stack/ComStack_Types.h"
#include "core/catalogue_services.h"
#include "core/pdu_receiver.h"
#include "core/timeout_handling_pdu.h"

class SignalToServiceMap;

// The SOME/IP builders that the map's constructor runs: first the services (with the one client
// built among them), then the other clients. The process's roster is core/service_roster.h; a
// test passes builders of its own.
struct SomeIpRoster {
    void (*services)(SignalToServiceMap&);
    void (*clients)(SignalToServiceMap&);
};

class SignalToServiceMap final {
public:
    // Builds and registers the roster's SOME/IP services and clients, then publishes itself in m_Me.
    explicit SignalToServiceMap(const SomeIpRoster& roster);
    ~SignalToServiceMap();
    SignalToServiceMap(const SignalToServiceMap&) = delete;
    SignalToServiceMap& operator=(const SignalToServiceMap&) = delete;

    // Registration (main thread, before the first stack cycle).
    void AddServiceToMap(std::shared_ptr<PduReceiver> receiver);
    // One received PDU (receive thread, stack mutex held).
    void OnPduReceived(PduIdType pduId, const PduInfoType* info);

    // The instance the receive callout uses; null until the constructor has finished.
    static SignalToServiceMap* m_Me;

    // Construction functions, one per service; each builds one service and registers it. The
    // SOME/IP ones (offered and consumed) follow from the catalogue's names; each is defined in
    // its service's or client's source.
#define TSRO_DECLARE_CONSTRUCT_SOMEIP(Name, Namespace) void ConstructSomeIPServ##Name();
    TSRO_CATALOGUE_OFFERED_SERVICES(TSRO_DECLARE_CONSTRUCT_SOMEIP)
    TSRO_CATALOGUE_CONSUMED_SERVICES(TSRO_DECLARE_CONSTRUCT_SOMEIP)
#undef TSRO_DECLARE_CONSTRUCT_SOMEIP

    void ConstructTekaServCruiseControl();
    void ConstructTekaServDrivingRange();
    void ConstructTekaServAWV();
    void ConstructTekaServLaneAssist();
    void ConstructTekaServCarBody();
    void ConstructTekaServDrivingProfileSelection();
    void ConstructTekaServRollingAbility();
    void ConstructTekaServPowertrain();
    void ConstructTekaServAuthenticTime();
    void ConstructTekaServClampControl();
    void ConstructTekaServImmobilizer();

private:
    // Looks an id up without walking the map's nodes: one slot per id up to the highest
    // registered one that is below kIndexLimit (higher ids are looked up in the map).
    timeout_handling::Pdu* Find(PduIdType pduId);
    static constexpr std::size_t kIndexLimit = 4096;

    ara::log::Logger& m_Logger;
    std::map<PduIdType, timeout_handling::Pdu> m_Pdus;  // structure fixed after registration
    std::vector<timeout_handling::Pdu*> m_Index;        // into m_Pdus, whose nodes never move
    std::vector<std::shared_ptr<PduReceiver>> m_PdulessReceivers;
};

#endif  // TSRO_CORE_SIGNAL_TO_SERVICE_MAP_H
