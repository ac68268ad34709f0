#include "services/rest/authentic_time/authentic_time_service.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "classic_stack/Rte_Adaption.h"
#include "services/rest/conversion_helpers.h"

namespace teka::server::authentic_time {

namespace {

// The resource description; the service text and the resource's own text embed the same one.
#define TSRO_AT_TIMES                                                                                             \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in AuthenticTime.times",)"               \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from AuthenticTime.times",)"      \
    R"("parameters":{}}}},"description":"This text was generated, because empty descriptions are not allowed",)"  \
    R"("model":{"resource":"AuthenticTime.times","name":"timeObject","properties":{"id":{"description":"uuid )"   \
    R"(of the specific element from the resource times","type":"string","format":"uuid"},)"                       \
    R"("uri":{"description":"uri of the specific element from the resource times","type":"string",)"              \
    R"("format":"uri"},"name":{"description":"Name of the specific element from the resource times",)"            \
    R"("type":"string"},"year":{"description":"Year of the time record, in the Gregorian calendar",)"             \
    R"("type":"integer","minimum":1,"maximum":4094},"available":{"description":"Init while the time master has )" \
    R"(not sent a valid time yet, PhysicalValue once the record holds a valid time","type":"string",)"            \
    R"("enum":["Init","PhysicalValue"]},"unixDate":{"description":"Seconds elapsed since 1970-01-01 00:00:00 )"   \
    R"(UTC, as carried by the time record","type":"integer","minimum":0,"maximum":4294967291},)"                  \
    R"("type":{"description":"CurrentAuthenticTime: the current authentic time; AuthenticationTime: the time )"   \
    R"(of the last successful authentication","type":"string","enum":["CurrentAuthenticTime",)"                   \
    R"("AuthenticationTime"]},"minute":{"description":"Minute of the hour of the time record","type":"integer",)" \
    R"("minimum":0,"maximum":59},"quality":{"description":"Quality of the time record as sent by the time )"      \
    R"(master; not updated while available is Init","type":"integer","minimum":0,"maximum":254},)"                \
    R"("second":{"description":"Second of the time record, 60 for a leap second","type":"integer","minimum":0,)"  \
    R"("maximum":60},"hour":{"description":"Hour of the time record, in 24-hour format","type":"integer",)"       \
    R"("minimum":0,"maximum":23},"month":{"description":"Month of the year of the time record, 1 for January",)"  \
    R"("type":"integer","minimum":1,"maximum":12},"day":{"description":"Day of the month of the time record",)"   \
    R"("type":"integer","minimum":1,"maximum":31}}},"systemTriggeredEvents":["element","resource"]})"

constexpr const char kServiceText[] =
    R"({"name":"AuthenticTime","description":"This specification describes the AuthenticTime service",)"
    R"("resources":{"times":)" TSRO_AT_TIMES "}}";
constexpr const char kTimesText[] = R"({"times":)" TSRO_AT_TIMES "}";

#undef TSRO_AT_TIMES

}  // namespace

const char* AuthenticTimeServiceSpec() { return kServiceText; }
const char* TimesSpec() { return kTimesText; }

TimeObject::TimeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedAvailable(detail::MakeList({"PhysicalValue", "Init"})),
      m_AllowedType(detail::MakeList({"CurrentAuthenticTime", "AuthenticationTime"})) {
    SetPreGetCallback(&detail::AcceptGet);
}

TimeObject::~TimeObject() = default;

std::shared_ptr<TimeObject> TimeObject::Make(std::string name, ara::rest::Uuid uuid, ara::rest::Uri uri) {
    return ara::rest::MakeSharedPointer<TimeObject>(detail::ElementUri(uri, "/AuthenticTime/times/", uuid), uuid,
                                                    std::move(name));
}

bool TimeObject::SetYear(long value) { return detail::SetInt(*this, "year", value, 1, 4094); }
bool TimeObject::SetMonth(long value) { return detail::SetInt(*this, "month", value, 1, 12); }
bool TimeObject::SetDay(long value) { return detail::SetInt(*this, "day", value, 1, 31); }
bool TimeObject::SetHour(long value) { return detail::SetInt(*this, "hour", value, 0, 23); }
bool TimeObject::SetMinute(long value) { return detail::SetInt(*this, "minute", value, 0, 59); }
bool TimeObject::SetSecond(long value) { return detail::SetInt(*this, "second", value, 0, 60); }
bool TimeObject::SetUnixDate(long value) { return detail::SetInt(*this, "unixDate", value, 0, 4294967291L); }
bool TimeObject::SetQuality(long value) { return detail::SetInt(*this, "quality", value, 0, 254); }
bool TimeObject::SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
bool TimeObject::SetAvailable(const std::string& value) {
    return detail::SetText(*this, "available", value, m_AllowedAvailable);
}

void TimeObject::RemoveYear() { detail::Remove(*this, "year"); }
void TimeObject::RemoveMonth() { detail::Remove(*this, "month"); }
void TimeObject::RemoveDay() { detail::Remove(*this, "day"); }
void TimeObject::RemoveHour() { detail::Remove(*this, "hour"); }
void TimeObject::RemoveMinute() { detail::Remove(*this, "minute"); }
void TimeObject::RemoveSecond() { detail::Remove(*this, "second"); }
void TimeObject::RemoveUnixDate() { detail::Remove(*this, "unixDate"); }
void TimeObject::RemoveQuality() { detail::Remove(*this, "quality"); }
void TimeObject::RemoveAvailable() { detail::Remove(*this, "available"); }

AuthenticTime::AuthenticTime() : ServerService(ara::rest::Uuid(), detail::MakeUri("/AuthenticTime"), "AuthenticTime") {
    SetFieldValue<ara::rest::ogm::String>("description", "This specification describes the AuthenticTime service",
                                          false);
    SetSpec(detail::Spec(kServiceText));
}

Times::Times()
    : ServerResource(ara::rest::Uuid::MakeV5("/AuthenticTime/times"), detail::MakeUri("/AuthenticTime/times"),
                     "times") {
    SetFieldValue<ara::rest::ogm::String>("description",
                                          "This text was generated, because empty descriptions are not allowed", false);
    SetSpec(detail::Spec(kTimesText));
    SetPreGetCallback(&detail::AcceptGet);
}

std::shared_ptr<teka::ServerElement> Times::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                        std::string name) {
    return TimeObject::Make(std::move(name), uuid, uri);
}

}  // namespace teka::server::authentic_time

using teka::server::authentic_time::TimeObject;

AuthenticTimeServer::AuthenticTimeServer(const std::string& name, const std::string& configurationPath)
    : teka::Server(name, configurationPath) {}

AuthenticTimeServer::~AuthenticTimeServer() {
    m_Times.reset();
    m_AuthenticTime.reset();
}

namespace {
using teka::server::detail::MakeNode;
constexpr const char* kNoNode = "No memory for an AuthenticTime node";
}  // namespace

void AuthenticTimeServer::InitServices() {
    m_AuthenticTime = MakeNode<teka::server::authentic_time::AuthenticTime>(kNoNode);
    // The service node is added after each resource; the last Add carries the complete tree.
    m_Times = MakeNode<teka::server::authentic_time::Times>(kNoNode);
    m_AuthenticTime->Add(m_Times);
    teka::Server::Add(m_AuthenticTime);
}

std::shared_ptr<teka::server::authentic_time::AuthenticTime> AuthenticTimeServer::GetAuthenticTime() const {
    return m_AuthenticTime;
}

std::shared_ptr<teka::server::authentic_time::Times> AuthenticTimeServer::GetAuthenticTimeTimes() const {
    return m_Times;
}

void AuthenticTimeServer::Add(const std::shared_ptr<TimeObject>& element) { m_Times->Add(element); }

void AuthenticTimeServer::Remove(const std::shared_ptr<TimeObject>& element) { m_Times->Remove(element->GetUuid()); }

namespace authentic_time_s2t_service {

namespace lifecycle = teka::server::lifecycle;

namespace {
constexpr PduIdType kPdu = 68;
using lifecycle::kOtherPdu;
}  // namespace

AuthenticTimeService::AuthenticTimeService(const std::string& name, const std::string& configurationPath)
    : m_Logger(ara::log::CreateLogger("AT", "AuthenticTime Signal to TeKa")),
      m_Server(ara::rest::MakeSharedPointer<AuthenticTimeServer>(name, configurationPath)),
      m_Sampling([this] { Sample(); }, 1000, "OnPduReceived() AsrAbstraction::SOK_UdTuPdu_TMbase_AT_Current"),
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()),
      m_Name(name) {
    if (!m_Server) throw std::runtime_error("No memory for the AuthenticTime server");
    m_Server->InitServices();
    lifecycle::OfferTekaService(m_Logger, __PRETTY_FUNCTION__, *m_Server, *m_Server->GetAuthenticTime(), "0.1.0",
                                *m_Monitoring, m_Name);
}

AuthenticTimeService::~AuthenticTimeService() {
    lifecycle::WithdrawTekaService(m_Logger, __PRETTY_FUNCTION__, m_Server.get(), *m_Monitoring, m_Name, m_Sampling);
}

std::unordered_set<PduIdType> AuthenticTimeService::GetRxPdus() { return {kPdu}; }

void AuthenticTimeService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (!timeout) {
        m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
        if (!m_Initialised) initObjects();
        if (id != kPdu || !m_Sampling.Start()) m_Logger.LogDebug() << kOtherPdu;
    } else if (!m_Initialised) {
        m_Logger.LogDebug() << "Timeout is not false but service is not initialized";
    } else if (id != kPdu || !m_Sampling.IsRunning()) {
        m_Logger.LogDebug() << kOtherPdu;
    } else {
        m_Logger.LogInfo() << "Inside Timeout for SOK_UdTuPdu_TMbase_AT_Current";
        m_Sampling.Stop();
        // An element that initObjects could not create is skipped.
        std::shared_ptr<teka::Transaction> currentTx = m_Current ? m_Current->BeginTransaction(false) : nullptr;
        std::shared_ptr<teka::Transaction> authTx =
            m_Authentication ? m_Authentication->BeginTransaction(false) : nullptr;
        for (bool& seen : m_Seen) seen = false;
        for (const auto& element : {m_Current, m_Authentication}) {
            if (!element) continue;
            element->RemoveAvailable();
            element->RemoveQuality();
            element->RemoveDay();
            element->RemoveHour();
            element->RemoveMinute();
            element->RemoveMonth();
            element->RemoveSecond();
            element->RemoveUnixDate();
            element->RemoveYear();
        }
        if (m_Current) m_Server->Remove(m_Current);
        if (m_Authentication) m_Server->Remove(m_Authentication);
        if (currentTx) currentTx->Commit();
        if (authTx) authTx->Commit();
    }
    lifecycle::ReportPduProcessingTime(*m_Monitoring, start);
}

void AuthenticTimeService::initObjects() {
    m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
    try {
        if (!m_Current) {
            m_Current = TimeObject::Make("TimeObject", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
            if (m_Current) m_Current->SetType("CurrentAuthenticTime");
        }
        if (!m_Authentication) {
            m_Authentication =
                TimeObject::Make("TimeObject", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
            if (m_Authentication) m_Authentication->SetType("AuthenticationTime");
        }
    } catch (const std::domain_error& e) {
        m_Logger.LogError() << "Domain Error in"
                            << "initObjects"
                            << ": " << e.what();
    } catch (const std::system_error& e) {
        m_Logger.LogError() << "System Error in"
                            << "initObjects"
                            << ": " << e.what();
    } catch (const std::exception& e) {
        m_Logger.LogError() << "Exception in"
                            << "initObjects"
                            << ": " << e.what();
    } catch (...) {
        m_Logger.LogError() << "Failed to run"
                            << "initObjects";
    }
    m_Initialised = true;
}

void AuthenticTimeService::Sample() {
    using namespace helper_classes::teka_helpers::server;
    std::shared_ptr<teka::Transaction> currentTx = m_Current ? m_Current->BeginTransaction(false) : nullptr;
    std::shared_ptr<teka::Transaction> authTx = m_Authentication ? m_Authentication->BeginTransaction(false) : nullptr;
    bool currentChanged = false;
    bool authChanged = false;
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        if (m_Current) {
            TimeObject& e = *m_Current;
            currentChanged |=
                SetVal_ValType(639, e, m_Cache639Current, m_Offset639, m_Factor639, m_Init639, m_Error639, m_Min639,
                               m_Max639, &TimeObject::SetQuality, &TimeObject::SetAvailable, m_Seen[0], m_Logger);
        }
        if (m_Authentication) {
            authChanged |= SetVal_ValType(639, *m_Authentication, m_Cache639Auth, m_Offset639, m_Factor639, m_Init639,
                                          m_Error639, m_Min639, m_Max639, &TimeObject::SetQuality,
                                          &TimeObject::SetAvailable, m_Seen[1], m_Logger);
        }
        if (m_Current) {
            TimeObject& e = *m_Current;
            currentChanged |= SetSignalValue(640, e, m_Cache640, &TimeObject::SetDay, m_Seen[2], m_Logger);
            currentChanged |= SetSignalValue(641, e, m_Cache641, &TimeObject::SetHour, m_Seen[3], m_Logger);
            currentChanged |= SetSignalValue(642, e, m_Cache642, &TimeObject::SetMinute, m_Seen[4], m_Logger);
            currentChanged |= SetSignalValue(643, e, m_Cache643, &TimeObject::SetMonth, m_Seen[5], m_Logger);
            currentChanged |= SetSignalValue(644, e, m_Cache644, &TimeObject::SetSecond, m_Seen[6], m_Logger);
            currentChanged |= SetSignalValue(631, e, m_Cache631, &TimeObject::SetUnixDate, m_Seen[7], m_Logger);
            currentChanged |= SetSignalValue(633, e, m_Cache633, &TimeObject::SetYear, m_Seen[8], m_Logger);
        }
        if (m_Authentication) {
            TimeObject& e = *m_Authentication;
            authChanged |= SetSignalValue(634, e, m_Cache634, &TimeObject::SetDay, m_Seen[9], m_Logger);
            authChanged |= SetSignalValue(635, e, m_Cache635, &TimeObject::SetHour, m_Seen[10], m_Logger);
            authChanged |= SetSignalValue(636, e, m_Cache636, &TimeObject::SetMinute, m_Seen[11], m_Logger);
            authChanged |= SetSignalValue(637, e, m_Cache637, &TimeObject::SetMonth, m_Seen[12], m_Logger);
            authChanged |= SetSignalValue(638, e, m_Cache638, &TimeObject::SetSecond, m_Seen[13], m_Logger);
            authChanged |= SetSignalValue(630, e, m_Cache630, &TimeObject::SetUnixDate, m_Seen[14], m_Logger);
            authChanged |= SetSignalValue(632, e, m_Cache632, &TimeObject::SetYear, m_Seen[15], m_Logger);
        }
    }
    for (const auto& element : {m_Current, m_Authentication}) {
        if (element && element->IsNew()) {
            m_Server->Add(element);
            m_Logger.LogInfo() << "Added [" << teka::server::detail::TextOf(*element, "type")
                               << "] object to TeKa service";
        }
    }
    if (currentTx && currentChanged) currentTx->Commit();
    if (authTx && authChanged) authTx->Commit();
}

}  // namespace authentic_time_s2t_service
