// The mapping of a REST service as tables: its elements in member order, its PDUs, and one row
// per conversion (the PDU, the signal, the Com type of the row's cache, the conversion helper with
// its setters and constants, the element and the properties it writes, which the PDU's timeout
// removes). The caches and seen flags live in the rows. The service frames run one update or one
// timeout of one PDU at a time on these tables, which are fixed once the service is built; the
// receptions and timeouts that change their state all run under the stack mutex.
#ifndef TSRO_SERVICES_REST_SIGNAL_MAPPING_H
#define TSRO_SERVICES_REST_SIGNAL_MAPPING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ara/log/logging.h"
#include "classic_stack/ComStack_Types.h"
#include "monitoring/monitoring_framework.h"
#include "services/rest/conversion_helpers.h"
#include "services/rest/element_support.h"
#include "teka/server.h"

namespace teka::server::mapping {

// Whether an element is published by the updates of its PDUs and leaves its resource once every
// one of them has timed out (a PDU that never arrived counts as alive), or is published when it
// is created and stays.
enum class Presence { kWithItsPdus, kFromCreation };

// The static identity an element gets once, when it is created; it also labels its "Added [" line.
struct Type {
    const char* text;
};
struct ElementId {
    long id;
};
struct Name {
    const char* text;
};

// The constants of a value-type conversion, each of the width the helpers compute with.
template <typename Offset, typename Factor, typename Init, typename Error, typename Min, typename Max>
struct ValueType {
    Offset offset;
    Factor factor;
    Init init;
    Error error;
    Min min;
    Max max;
};

// The constants of a scaled conversion: raw values within min..max are scaled, the others passed on.
template <typename Offset, typename Factor, typename Min, typename Max>
struct Scale {
    Offset offset;
    Factor factor;
    Min min;
    Max max;
};

using Properties = std::initializer_list<const char*>;

class MappingTable {
public:
    MappingTable() = default;
    MappingTable(const MappingTable&) = delete;
    MappingTable& operator=(const MappingTable&) = delete;
    virtual ~MappingTable();

    // ---- building, in the service's constructor: elements, PDUs, then rows ----

    // Adds `element` (a member of the service, empty until created) as the next element.
    // `publish` and `withdraw` take it to and from its resource; `setup` runs after the identity.
    template <typename E, typename Id>
    void AddElement(std::shared_ptr<E>& element, const char* name, Id identity, Presence presence,
                    std::function<void(const std::shared_ptr<E>&)> publish,
                    std::function<void(const std::shared_ptr<E>&)> withdraw, std::function<void(E&)> setup) {
        m_Elements.push_back(std::make_unique<Slot<E>>(
            element, name, LabelOf(identity), presence,
            [identity, setup = std::move(setup)](E& created) {
                SetIdentity(created, identity);
                if (setup) setup(created);
            },
            std::move(publish), std::move(withdraw)));
    }

    void AddPdu(PduIdType id, std::string busName);

    // SetSignalValue: the raw value (a bool setter gets raw != 0).
    template <typename C, typename E, typename A>
    void Plain(PduIdType pdu, unsigned short signal, std::shared_ptr<E>& element, Properties properties,
               bool (E::*setter)(A)) {
        AddRow<C>(pdu, signal, element, properties,
                  [setter](unsigned short id, E& e, C& cache, bool& seen, ara::log::Logger& logger) {
                      return helper_classes::teka_helpers::server::SetSignalValue(id, e, cache, setter, seen, logger);
                  });
    }

    // SetMappedSignalValue: the text that `map` gives the raw value.
    template <typename C, typename E>
    void Mapped(PduIdType pdu, unsigned short signal, std::shared_ptr<E>& element, Properties properties,
                bool (E::*setter)(const std::string&), detail::ValueMap map) {
        AddRow<C>(
            pdu, signal, element, properties,
            [setter, map = std::move(map)](unsigned short id, E& e, C& cache, bool& seen, ara::log::Logger& logger) {
                return helper_classes::teka_helpers::server::SetMappedSignalValue(id, e, cache, setter, seen, map,
                                                                                  logger);
            });
    }

    // SetVal_ValType: the value type, then the value.
    template <typename C, typename E, typename V, typename T, typename... P>
    void ValType(PduIdType pdu, unsigned short signal, std::shared_ptr<E>& element, Properties properties,
                 ValueType<P...> constants, bool (E::*valueSetter)(V), bool (E::*typeSetter)(T)) {
        AddRow<C>(pdu, signal, element, properties,
                  [k = constants, valueSetter, typeSetter](unsigned short id, E& e, C& cache, bool& seen,
                                                           ara::log::Logger& logger) mutable {
                      return helper_classes::teka_helpers::server::SetVal_ValType(
                          id, e, cache, k.offset, k.factor, k.init, k.error, k.min, k.max, valueSetter, typeSetter,
                          seen, logger);
                  });
    }

    // SetValues_ValType: the value type, then a real and an integer value.
    template <typename C, typename E, typename T, typename R, typename I, typename... P>
    void Values(PduIdType pdu, unsigned short signal, std::shared_ptr<E>& element, Properties properties,
                ValueType<P...> constants, bool (E::*typeSetter)(T), bool (E::*realSetter)(R),
                bool (E::*intSetter)(I)) {
        AddRow<C>(pdu, signal, element, properties,
                  [k = constants, typeSetter, realSetter, intSetter](unsigned short id, E& e, C& cache, bool& seen,
                                                                     ara::log::Logger& logger) mutable {
                      return helper_classes::teka_helpers::server::SetValues_ValType(
                          id, e, cache, k.offset, k.factor, k.init, k.error, k.min, k.max, typeSetter, realSetter,
                          intSetter, seen, logger);
                  });
    }

    // SetScaledSignalValue: raw × factor + offset as one fused multiply-add.
    template <typename C, typename E, typename V, typename... P>
    void Scaled(PduIdType pdu, unsigned short signal, std::shared_ptr<E>& element, Properties properties,
                Scale<P...> constants, bool (E::*setter)(V)) {
        AddRow<C>(
            pdu, signal, element, properties,
            [k = constants, setter](unsigned short id, E& e, C& cache, bool& seen, ara::log::Logger& logger) mutable {
                return helper_classes::teka_helpers::server::SetScaledSignalValue(id, e, cache, k.offset, k.factor,
                                                                                  k.min, k.max, setter, seen, logger);
            });
    }

    // SetValue: factor × raw + offset in integer arithmetic.
    template <typename C, typename E, typename V, typename... P>
    void ScaledInt(PduIdType pdu, unsigned short signal, std::shared_ptr<E>& element, Properties properties,
                   Scale<P...> constants, bool (E::*setter)(V)) {
        AddRow<C>(
            pdu, signal, element, properties,
            [k = constants, setter](unsigned short id, E& e, C& cache, bool& seen, ara::log::Logger& logger) mutable {
                return helper_classes::teka_helpers::server::SetValue(id, e, cache, k.offset, k.factor, k.min, k.max,
                                                                      setter, seen, logger);
            });
    }

    // SetStringSignalValue: the bytes of an array signal up to the first zero byte.
    template <typename C, typename E>
    void Text(PduIdType pdu, unsigned short signal, std::shared_ptr<E>& element, Properties properties,
              bool (E::*setter)(const std::string&)) {
        AddRow<C>(pdu, signal, element, properties,
                  [setter](unsigned short id, E& e, C& cache, bool& seen, ara::log::Logger& logger) {
                      return helper_classes::teka_helpers::server::SetStringSignalValue(id, e, cache, setter, seen,
                                                                                        logger);
                  });
    }

    // ---- running ----

    std::unordered_set<PduIdType> RxPdus() const;
    // The index of the PDU in the table, if it is one of the service's.
    std::optional<std::size_t> IndexOf(PduIdType id) const;
    const std::string& BusName(std::size_t pdu) const { return m_Pdus.at(pdu).busName; }
    // Cleared by the frame when the PDU is received again.
    void SetTimedOut(std::size_t pdu, bool timedOut) { m_Pdus.at(pdu).timedOut = timedOut; }
    // Whether every element exists (initObjects may have failed part-way).
    bool AllCreated() const;

    // What a row reads, for checks of the tables against the Com matrix: the PDU, the signal and
    // the size of the cache that Com_ReceiveSignal writes into.
    struct RowSignal {
        PduIdType pdu;
        unsigned short signal;
        std::size_t cacheBytes;
    };
    std::vector<RowSignal> RowSignals() const;
    // The elements in member order (null while not created), for tests.
    std::size_t ElementCount() const noexcept { return m_Elements.size(); }
    teka::BaseXObject* ElementObject(std::size_t index) const { return m_Elements.at(index)->Object(); }

    // The body of initObjects: every missing element created in member order, with its identity;
    // one published from its creation is added at once. `more` runs after them. Exceptions are
    // logged; elements after a failing one stay missing.
    void CreateElements(ara::log::Logger& logger, const char* signature, const std::function<void()>& more);

    // One update of the elements that one PDU feeds; Convert runs while the caller holds the
    // stack mutex, the others while it does not.
    class Update final {
    public:
        // Begins a transaction on each element of the PDU, in member order.
        Update(MappingTable& table, std::size_t pdu);
        // The PDU's rows in table order; an element is changed when one of its rows says so.
        void Convert(ara::log::Logger& logger);
        // Adds the new elements (whatever the rows said), then commits the changed ones.
        void Publish(ara::log::Logger& logger);

    private:
        struct Open {
            std::shared_ptr<teka::Transaction> transaction;  // nullptr: the element is missing
            bool changed = false;
        };
        MappingTable& m_Table;
        std::size_t m_Pdu;
        std::vector<Open> m_Open;  // per element of the PDU, in member order
    };

    // The timeout of one PDU: the PDU marked timed out; a transaction begun on each of its
    // elements; its rows' seen flags cleared (the caches keep their values) and their properties
    // removed; each element whose PDUs have all timed out taken out of its resource; every
    // transaction committed.
    void TimeOut(std::size_t pdu);

private:
    enum class Label { kType, kElementId, kName };

    class Element {
    public:
        Element(Label labelKind, Presence rule) : label(labelKind), presence(rule) {}
        virtual ~Element() = default;
        virtual teka::BaseXObject* Object() const noexcept = 0;
        virtual const void* Address() const noexcept = 0;
        // Creates the element when it is missing; exceptions (no memory included) pass through.
        virtual void Create() = 0;
        virtual void Publish() = 0;
        virtual void Withdraw() = 0;
        // Adds the element to its resource when it is new, with the "Added [" line.
        void PublishIfNew(ara::log::Logger& logger);

        const Label label;
        const Presence presence;
        std::vector<std::size_t> pdus;  // the PDUs whose rows feed it
    };

    template <typename E>
    class Slot final : public Element {
    public:
        using Move = std::function<void(const std::shared_ptr<E>&)>;
        Slot(std::shared_ptr<E>& element, const char* name, Label labelKind, Presence rule,
             std::function<void(E&)> identity, Move publish, Move withdraw)
            : Element(labelKind, rule),
              m_Element(element),
              m_Name(name),
              m_Identity(std::move(identity)),
              m_Publish(std::move(publish)),
              m_Withdraw(std::move(withdraw)) {}
        teka::BaseXObject* Object() const noexcept override { return m_Element.get(); }
        const void* Address() const noexcept override { return &m_Element; }
        // Stored only once its identity is set, so that an element never lacks it.
        void Create() override {
            if (m_Element) return;
            std::shared_ptr<E> created = E::Make(m_Name, ara::rest::Uuid::MakeV4(), detail::EmptyUri());
            if (!created) throw std::runtime_error(std::string("No memory for a ") + m_Name);
            m_Identity(*created);
            m_Element = std::move(created);
        }
        void Publish() override { m_Publish(m_Element); }
        void Withdraw() override { m_Withdraw(m_Element); }

    private:
        std::shared_ptr<E>& m_Element;
        const char* m_Name;
        std::function<void(E&)> m_Identity;
        Move m_Publish;
        Move m_Withdraw;
    };

    class Row {
    public:
        Row(std::size_t slot, Properties written, unsigned short signalId, std::size_t cache)
            : element(slot), properties(written), signal(signalId), cacheBytes(cache) {}
        virtual ~Row() = default;
        // The conversion helper's result; false when the element is missing.
        virtual bool Convert(ara::log::Logger& logger) = 0;
        void Forget() noexcept { m_Seen = false; }

        const std::size_t element;
        const std::vector<const char*> properties;
        const unsigned short signal;
        const std::size_t cacheBytes;

    protected:
        bool m_Seen = false;  // guarded by the stack mutex
    };

    template <typename E, typename C, typename F>
    class SignalRow final : public Row {
    public:
        SignalRow(std::size_t slot, Properties written, std::shared_ptr<E>& target, unsigned short signalId, F convert)
            : Row(slot, written, signalId, sizeof(C)), m_Target(target), m_Convert(std::move(convert)) {}
        bool Convert(ara::log::Logger& logger) override {
            return m_Target && m_Convert(signal, *m_Target, m_Cache, m_Seen, logger);
        }

    private:
        std::shared_ptr<E>& m_Target;
        C m_Cache{};  // guarded by the stack mutex
        F m_Convert;
    };

    struct Pdu {
        PduIdType id;
        std::string busName;
        bool timedOut = false;              // guarded by the stack mutex
        std::vector<Row*> rows;             // in table order
        std::vector<std::size_t> elements;  // the elements its rows feed, in member order
    };

    static Label LabelOf(Type) { return Label::kType; }
    static Label LabelOf(ElementId) { return Label::kElementId; }
    static Label LabelOf(Name) { return Label::kName; }
    template <typename E>
    static void SetIdentity(E& element, Type type) {
        element.SetType(type.text);
    }
    template <typename E>
    static void SetIdentity(E& element, ElementId id) {
        detail::SetInt(element, "elementId", id.id, id.id, id.id);
    }
    template <typename E>
    static void SetIdentity(E& element, Name name) {
        element.SetName(name.text);
    }

    template <typename C, typename E, typename F>
    void AddRow(PduIdType pdu, unsigned short signal, std::shared_ptr<E>& element, Properties properties, F convert) {
        const std::size_t slot = ElementAt(&element);
        auto row = std::make_unique<SignalRow<E, C, F>>(slot, properties, element, signal, std::move(convert));
        Link(pdu, *row);
        m_Rows.push_back(std::move(row));
    }
    std::size_t ElementAt(const void* address) const;
    void Link(PduIdType pdu, Row& row);
    bool AllTimedOut(const Element& element) const;

    std::vector<std::unique_ptr<Element>> m_Elements;  // in member order
    std::vector<Pdu> m_Pdus;
    std::vector<std::unique_ptr<Row>> m_Rows;
};

// What the frames of the services share: the service's logger and monitoring, its initObjects and
// whether that has run.
class ServiceFrame : public MappingTable {
public:
    // `initObjects` is the service's, which calls CreateElements.
    ServiceFrame(ara::log::Logger& logger, monitoring_framework::MonitoringFramework& monitoring,
                 std::function<void()> initObjects)
        : m_Logger(logger), m_Monitoring(monitoring), m_InitObjects(std::move(initObjects)) {}

    // The body of the service's initObjects; `more` runs after the elements are created.
    void CreateElements(const char* signature, const std::function<void()>& more = {}) {
        MappingTable::CreateElements(m_Logger, signature, more);
        m_Initialized = true;
    }

protected:
    ara::log::Logger& m_Logger;
    monitoring_framework::MonitoringFramework& m_Monitoring;
    std::function<void()> m_InitObjects;
    bool m_Initialized = false;  // guarded by the stack mutex
};

}  // namespace teka::server::mapping

#endif  // TSRO_SERVICES_REST_SIGNAL_MAPPING_H
