/*
 * Keeps the table that ties PDUs, signal rows and REST elements together, and moves data through
 * it. While the tables are filled, Link records which elements a PDU feeds and which PDUs feed an
 * element. In a pass, an Update opens one transaction per element, Convert runs the rows, and
 * Publish adds new elements and commits the changed ones. TimeOut goes the other way: it removes
 * the properties that the PDU's rows wrote and withdraws elements left without a live source.
 */
#include "services/rest/signal_mapping.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace teka::server::mapping {

MappingTable::~MappingTable() = default;

void MappingTable::AddPdu(PduIdType id, std::string busName) {
    m_Pdus.push_back(Pdu{id, std::move(busName), false, {}, {}});
}

// Compares the address of the service's own element pointer, not the object it points to, so it
// works while that pointer is still null.
std::size_t MappingTable::ElementAt(const void* address) const {
    for (std::size_t i = 0; i < m_Elements.size(); ++i) {
        if (m_Elements[i]->Address() == address) return i;
    }
    throw std::logic_error("a mapping row names an element that is not in the table");
}

void MappingTable::Link(PduIdType pdu, Row& row) {
    const std::optional<std::size_t> index = IndexOf(pdu);
    if (!index) throw std::logic_error("a mapping row names a PDU that is not in the table");
    Pdu& entry = m_Pdus[*index];
    // Only the address is kept, so a row must not move or be destroyed while the table is in use.
    entry.rows.push_back(&row);
    auto& elements = entry.elements;
    // Keeps the list sorted and free of duplicates. Rows naming elements 2, 0 and 2 give {0, 2}.
    // Transactions are therefore opened in table order, whatever the order of the rows.
    if (std::find(elements.begin(), elements.end(), row.element) == elements.end()) {
        elements.insert(std::upper_bound(elements.begin(), elements.end(), row.element), row.element);
    }
    // The reverse link, also without duplicates; AllTimedOut uses it to find the other PDUs that
    // feed the element.
    auto& pdus = m_Elements[row.element]->pdus;
    if (std::find(pdus.begin(), pdus.end(), *index) == pdus.end()) pdus.push_back(*index);
}

std::unordered_set<PduIdType> MappingTable::RxPdus() const {
    std::unordered_set<PduIdType> ids;
    for (const Pdu& pdu : m_Pdus) ids.insert(pdu.id);
    return ids;
}

bool MappingTable::AllCreated() const {
    return std::all_of(m_Elements.begin(), m_Elements.end(),
                       [](const auto& element) { return element->Object() != nullptr; });
}

std::vector<MappingTable::RowSignal> MappingTable::RowSignals() const {
    std::vector<RowSignal> signals;
    for (const Pdu& pdu : m_Pdus) {
        // Lists rows, not distinct signals: a signal used by two rows appears twice.
        for (const Row* row : pdu.rows) signals.push_back(RowSignal{pdu.id, row->signal, row->cacheBytes});
    }
    return signals;
}

std::optional<std::size_t> MappingTable::IndexOf(PduIdType id) const {
    for (std::size_t i = 0; i < m_Pdus.size(); ++i) {
        if (m_Pdus[i].id == id) return i;
    }
    return std::nullopt;
}

void MappingTable::Element::PublishIfNew(ara::log::Logger& logger) {
    teka::BaseXObject* object = Object();
    // Makes repeated calls harmless: each pass calls this for all its elements, and a missing
    // element or one that is no longer new is left alone.
    if (object == nullptr || !object->IsNew()) return;
    Publish();
    switch (label) {
        case Label::kType:
            logger.LogInfo() << "Added [" << detail::TextOf(*object, "type") << "] object to TeKa service";
            break;
        case Label::kElementId:
            logger.LogInfo() << "Added [" << detail::ElementIdOf(*object) << "] object to TeKa service";
            break;
        case Label::kName:
            logger.LogInfo() << "Added [" << object->GetName() << "] object to TeKa service";
            break;
    }
}

// Exceptions end here and are logged, so a failed creation does not reach the reception that
// triggered it. One exception skips the remaining elements and `more`; the elements not created
// stay null, which the other methods tolerate. The std::exception handler has to follow the two
// specific ones, as it would catch them too.
void MappingTable::CreateElements(ara::log::Logger& logger, const char* signature, const std::function<void()>& more) {
    logger.LogVerbose() << signature;
    try {
        for (const auto& element : m_Elements) {
            element->Create();
            // Elements with any other presence wait for Publish in the first pass of a PDU that
            // feeds them.
            if (element->presence == Presence::kFromCreation) element->PublishIfNew(logger);
        }
        if (more) more();
    } catch (const std::domain_error& e) {
        logger.LogError() << "Domain Error in"
                          << "initObjects"
                          << ": " << e.what();
    } catch (const std::system_error& e) {
        logger.LogError() << "System Error in"
                          << "initObjects"
                          << ": " << e.what();
    } catch (const std::exception& e) {
        logger.LogError() << "Exception in"
                          << "initObjects"
                          << ": " << e.what();
    } catch (...) {
        logger.LogError() << "Failed to run"
                          << "initObjects";
    }
}

// Built before the pass takes the stack mutex, so the transactions are opened outside it. An
// unknown index throws std::out_of_range.
MappingTable::Update::Update(MappingTable& table, std::size_t pdu) : m_Table(table), m_Pdu(pdu) {
    const auto& elements = m_Table.m_Pdus.at(pdu).elements;
    m_Open.reserve(elements.size());
    for (std::size_t element : elements) {
        teka::BaseXObject* object = m_Table.m_Elements[element]->Object();
        // A missing element still gets an entry, with a null transaction, so that m_Open keeps the
        // same positions as the PDU's element list. Convert relies on that.
        m_Open.push_back(Open{object ? object->BeginTransaction(false) : nullptr});
    }
}

void MappingTable::Update::Convert(ara::log::Logger& logger) {
    const Pdu& pdu = m_Table.m_Pdus[m_Pdu];
    for (Row* row : pdu.rows) {
        // Translates the table-wide element index into the position in m_Open. With elements {0,
        // 2}, a row for element 2 marks m_Open[1]. Link put every row's element into the list, so
        // the search succeeds.
        const auto at = std::find(pdu.elements.begin(), pdu.elements.end(), row->element) - pdu.elements.begin();
        // Set but never cleared: one changed row is enough, even if later rows of the same element
        // report no change.
        if (row->Convert(logger)) m_Open[static_cast<std::size_t>(at)].changed = true;
    }
}

void MappingTable::Update::Publish(ara::log::Logger& logger) {
    const Pdu& pdu = m_Table.m_Pdus[m_Pdu];
    // New elements are published even when no row changed. This comes before the commits, so a
    // change is committed on an element already published.
    for (std::size_t element : pdu.elements) m_Table.m_Elements[element]->PublishIfNew(logger);
    for (const Open& open : m_Open) {
        if (open.transaction && open.changed) open.transaction->Commit();
    }
}

// True for an element without PDUs, but TimeOut asks only about elements linked to the PDU at
// hand. An element fed by PDUs 0 and 1 stays while just one of them has timed out.
bool MappingTable::AllTimedOut(const Element& element) const {
    return std::all_of(element.pdus.begin(), element.pdus.end(),
                       [this](std::size_t pdu) { return m_Pdus[pdu].timedOut; });
}

void MappingTable::TimeOut(std::size_t pdu) {
    Pdu& entry = m_Pdus.at(pdu);
    // Has to be set before AllTimedOut is asked below; otherwise an element fed by this PDU alone
    // would never be withdrawn.
    entry.timedOut = true;
    std::vector<std::shared_ptr<teka::Transaction>> transactions;
    for (std::size_t element : entry.elements) {
        teka::BaseXObject* object = m_Elements[element]->Object();
        // Opened before the first removal, so that all removals on an element fall into one
        // transaction.
        transactions.push_back(object ? object->BeginTransaction(false) : nullptr);
    }
    // Every row forgets, including those whose element is missing; only the removal of properties
    // needs an object.
    for (Row* row : entry.rows) row->Forget();
    for (Row* row : entry.rows) {
        if (teka::BaseXObject* object = m_Elements[row->element]->Object()) {
            // Removes just what this PDU's rows wrote, so properties fed by another PDU remain on
            // a shared element.
            for (const char* property : row->properties) detail::Remove(*object, property);
        }
    }
    for (std::size_t element : entry.elements) {
        Element& slot = *m_Elements[element];
        // An element served from its creation loses its properties but stays in the tree.
        if (slot.Object() != nullptr && slot.presence == Presence::kWithItsPdus && AllTimedOut(slot)) slot.Withdraw();
    }
    for (const auto& transaction : transactions) {
        if (transaction) transaction->Commit();
    }
}

}  // namespace teka::server::mapping
