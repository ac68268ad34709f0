/*
 * Keeps the properties of an object and the transactions that stage changes to them. While a
 * transaction is open, property writes go into the change list of the latest one and
 * single-property reads look there first; Commit then applies the list in order to the committed
 * fields. With none open, a write is applied at once. Fields, change lists and the list of open
 * transactions share the mutex in ObjectState, which functions ending in Locked expect to be held.
 * Events are rendered under that mutex but published after its release.
 */
#include "teka/object.h"

#include <algorithm>
#include <stdexcept>

#include "object_state.h"

namespace teka {
namespace detail {

// Does not return: a property of another type and a missing one are told apart by the exception
// class.
void ThrowFieldError(bool present, std::string_view name) {
    if (present) {
        throw std::invalid_argument("property of another type: " + std::string(name));
    }
    throw std::out_of_range("no such property: " + std::string(name));
}

// The pointer is good only while the mutex is held, since a later write may destroy the node.
const ara::rest::ogm::Node* FindCommittedLocked(const ObjectState& state, std::string_view name) {
    for (const auto& field : state.fields) {
        if (field.name == name) return field.value.get();
    }
    return nullptr;
}

const ara::rest::ogm::Node* ViewLocked(const ObjectState& state, std::string_view name) {
    if (!state.open.empty()) {
        const auto& changes = TransactionAccess::Changes(*state.open.back().raw);
        // Searched from the back because later entries win: after staging 1 and then 2 for a
        // property, a read gives 2. A staged removal has a null value and is returned as such,
        // which hides the committed value. Older open transactions are not consulted.
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (it->name == name) return it->value.get();
        }
    }
    return FindCommittedLocked(state, name);
}

bool ApplyLocked(ObjectState& state, std::string_view name, std::unique_ptr<ara::rest::ogm::Node> value, bool force) {
    auto it =
        std::find_if(state.fields.begin(), state.fields.end(), [&](const StoredField& f) { return f.name == name; });
    if (!value) {
        // Removing a property that does not exist is no change, even with force.
        if (it == state.fields.end()) return false;
        state.fields.erase(it);
        return true;
    }
    if (it == state.fields.end()) {
        state.fields.push_back(StoredField{std::string(name), std::move(value)});
        return true;
    }
    // Compared before the assignment destroys the old node. Writing 5 over 5 gives false, but true
    // with force, so that an equal value can still cause an event.
    const bool changed = !it->value->Equals(*value);
    it->value = std::move(value);
    return changed || force;
}

// Looks one step up only; whether the chain reaches a server is settled when an event is
// published.
bool InTreeLocked(const ObjectState& state) { return !state.parent.expired() || !state.core.expired(); }

namespace {

// Stages the write in the latest open transaction, or applies and publishes it at once.
bool Write(const std::shared_ptr<ObjectState>& state, std::string_view name,
           std::unique_ptr<ara::rest::ogm::Node> value, bool force) {
    std::string rendered;
    bool changed = false;
    {
        std::lock_guard lock(state->mutex);
        if (!state->open.empty()) {
            // Compared with what a reader sees now, not with the committed value: with 1 committed
            // and 2 staged, writing 1 counts as a change.
            const ara::rest::ogm::Node* current = ViewLocked(*state, name);
            if (value) {
                changed = current == nullptr || !current->Equals(*value) || force;
            } else {
                changed = current != nullptr;
            }
            // Appended even when nothing differs; Commit works out afresh whether the committed
            // state changes.
            TransactionAccess::Changes(*state->open.back().raw)
                .push_back(StagedChange{std::string(name), std::move(value), force});
            return changed;
        }
        changed = ApplyLocked(*state, name, std::move(value), force);
        // Rendered under the same lock as the write, so the event shows the state this write
        // produced and not a later one.
        if (changed && InTreeLocked(*state) && AnySubscriber()) {
            rendered = Dump(RenderLocked(*state));
        }
    }
    // Empty text stands for "no event", which is unambiguous because a rendered object has at
    // least its identity keys.
    if (!rendered.empty()) {
        PublishChange(state, "update", rendered);
    }
    return changed;
}

// Does nothing when the entry is already gone, so Commit, Discard and the destructor can each call
// it.
void RemoveOpenLocked(ObjectState& state, const Transaction* transaction) {
    std::erase_if(state.open, [&](const OpenTransaction& t) { return t.raw == transaction; });
}

}  // namespace

void KeepSpareLocked(ObjectState& state, std::vector<StagedChange>& changes) noexcept {
    // clear() destroys the staged nodes but keeps the capacity. Neither it nor the swap allocates,
    // so this can run in a destructor.
    changes.clear();
    if (changes.capacity() > state.spareChanges.capacity()) state.spareChanges.swap(changes);
}

}  // namespace detail

// ---- Transaction ----

Transaction::Transaction(detail::TransactionKey, std::shared_ptr<detail::ObjectState> state, bool autoCommit)
    : m_State(std::move(state)), m_AutoCommit(autoCommit) {}

Transaction::~Transaction() {
    // After an explicit Commit or Discard the call below returns at once, because m_Open is
    // already false.
    if (m_AutoCommit) {
        try {
            Commit();
        } catch (...) {
            // A destructor must not throw; the changes are then dropped.
        }
    }
    // Needed even without a commit, or after one that threw: the object must not keep a raw
    // pointer to a transaction that is gone.
    std::lock_guard lock(m_State->mutex);
    detail::RemoveOpenLocked(*m_State, this);
    detail::KeepSpareLocked(*m_State, m_Changes);
}

bool Transaction::Commit() {
    std::string rendered;
    bool changed = false;
    {
        std::lock_guard lock(m_State->mutex);
        if (!m_Open) return false;
        // Closed before the changes are applied, so a second Commit returns false and applies
        // nothing twice.
        m_Open = false;
        for (auto& change : m_Changes) {
            // ApplyLocked stands left of the || so that it runs for each entry; the other way
            // round, entries after the first change would be skipped. A property taken from 1 to 2
            // and back to 1 counts as changed, since each step does.
            changed = detail::ApplyLocked(*m_State, change.name, std::move(change.value), change.force) || changed;
        }
        detail::KeepSpareLocked(*m_State, m_Changes);
        detail::RemoveOpenLocked(*m_State, this);
        if (changed && detail::InTreeLocked(*m_State) && detail::AnySubscriber()) {
            rendered = detail::Dump(detail::RenderLocked(*m_State));
        }
    }
    if (!rendered.empty()) {
        detail::PublishChange(m_State, "update", rendered);
    }
    return changed;
}

// Sends no event. Later writes go to the next older open transaction or, with none left, straight
// to the committed fields.
void Transaction::Discard() {
    std::lock_guard lock(m_State->mutex);
    m_Open = false;
    detail::KeepSpareLocked(*m_State, m_Changes);
    detail::RemoveOpenLocked(*m_State, this);
}

bool Transaction::IsOpen() const {
    std::lock_guard lock(m_State->mutex);
    return m_Open;
}

// Answers for this transaction's staged changes alone; false means either not staged or staged for
// removal.
bool Transaction::HasField(std::string_view name) const {
    std::lock_guard lock(m_State->mutex);
    for (auto it = m_Changes.rbegin(); it != m_Changes.rend(); ++it) {
        if (it->name == name) return it->value != nullptr;
    }
    return false;
}

// Null likewise stands both for a property that is not staged and for a staged removal.
std::unique_ptr<ara::rest::ogm::Node> Transaction::CopyStaged(std::string_view name) const {
    std::lock_guard lock(m_State->mutex);
    for (auto it = m_Changes.rbegin(); it != m_Changes.rend(); ++it) {
        if (it->name == name) return it->value ? it->value->Clone() : nullptr;
    }
    return nullptr;
}

// ---- BaseType ----

BaseType::BaseType(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name)
    : m_State(std::make_shared<detail::ObjectState>(uuid, uri, std::move(name))) {}

BaseType::~BaseType() = default;

std::shared_ptr<Transaction> BaseType::BeginTransaction(bool autoCommit) {
    // Declared before the lock, so that if the push below throws, the mutex is released before the
    // transaction's destructor runs and takes it.
    auto transaction = std::make_shared<Transaction>(detail::TransactionKey{}, m_State, autoCommit);
    std::lock_guard lock(m_State->mutex);
    // The object holds the transaction weakly, so it ends when its last user lets go of it.
    m_State->open.push_back(detail::OpenTransaction{transaction.get(), transaction});
    transaction->m_Changes.swap(m_State->spareChanges);
    return transaction;
}

// Also gives null when the latest transaction has lost its last owner but its destructor has not
// yet removed the entry.
std::shared_ptr<Transaction> BaseType::GetLatestActiveTransaction() const {
    std::weak_ptr<Transaction> latest;
    {
        std::lock_guard lock(m_State->mutex);
        if (m_State->open.empty()) return nullptr;
        latest = m_State->open.back().owner;
    }
    // Locked outside the mutex: releasing the last owner here may run the transaction's destructor.
    return latest.lock();
}

bool BaseType::HasField(std::string_view name) const {
    std::lock_guard lock(m_State->mutex);
    return detail::ViewLocked(*m_State, name) != nullptr;
}

// Lists committed names only, unlike HasField and CopyField, which also see what the latest
// transaction has staged.
std::vector<std::string> BaseType::GetFieldNames() const {
    std::lock_guard lock(m_State->mutex);
    std::vector<std::string> names;
    for (const auto& field : m_State->fields) names.push_back(field.name);
    return names;
}

std::unique_ptr<ara::rest::ogm::Node> BaseType::CopyField(std::string_view name) const {
    std::lock_guard lock(m_State->mutex);
    const ara::rest::ogm::Node* node = detail::ViewLocked(*m_State, name);
    // Cloned under the mutex, because the stored node may be replaced as soon as it is released.
    return node ? node->Clone() : nullptr;
}

// ---- BaseXObject ----

BaseXObject::BaseXObject(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name)
    : BaseType(uuid, uri, std::move(name)) {}

BaseXObject::~BaseXObject() = default;

// uuid and uri are const in the state, so they are read without the mutex.
const ara::rest::Uuid& BaseXObject::GetUuid() const noexcept { return State()->uuid; }
const ara::rest::Uri& BaseXObject::GetUri() const noexcept { return State()->uri; }

std::string BaseXObject::GetName() const {
    std::lock_guard lock(State()->mutex);
    return State()->name;
}

// The name bypasses transactions: it changes at once even while one is open.
void BaseXObject::SetName(std::string name) {
    std::string rendered;
    {
        std::lock_guard lock(State()->mutex);
        if (State()->name == name) return;
        State()->name = std::move(name);
        if (detail::InTreeLocked(*State()) && detail::AnySubscriber()) {
            rendered = detail::Dump(detail::RenderLocked(*State()));
        }
    }
    if (!rendered.empty()) detail::PublishChange(State(), "update", rendered);
}

void BaseXObject::AddFieldNode(std::string_view name, std::unique_ptr<ara::rest::ogm::Node> initial) {
    {
        std::lock_guard lock(State()->mutex);
        // An existing property keeps its value, and one staged in the latest open transaction
        // counts as existing.
        if (detail::ViewLocked(*State(), name) != nullptr) return;
    }
    detail::Write(State(), name, std::move(initial), false);
}

bool BaseXObject::SetFieldNode(std::string_view name, std::unique_ptr<ara::rest::ogm::Node> value, bool force) {
    return detail::Write(State(), name, std::move(value), force);
}

void BaseXObject::RemoveField(const std::string& name) { detail::Write(State(), name, nullptr, false); }

// Depends on the parent link alone, so an element becomes new again once its resource removes it.
bool BaseXObject::IsNew() const {
    std::lock_guard lock(State()->mutex);
    return State()->parent.expired();
}

void BaseXObject::SetSpec(std::shared_ptr<const ara::rest::ogm::Object> spec) {
    std::lock_guard lock(State()->mutex);
    State()->spec = std::move(spec);
}

std::shared_ptr<const ara::rest::ogm::Object> BaseXObject::GetSpec() const {
    std::lock_guard lock(State()->mutex);
    return State()->spec;
}

void BaseXObject::SetPostUpdateCallback(PostUpdateCallback callback) {
    std::lock_guard lock(State()->mutex);
    State()->postUpdate = std::move(callback);
    // An object has one post-update callback of either kind; setting one clears the other.
    State()->checkedPostUpdate = nullptr;
}

void BaseXObject::SetPostUpdateCallback(CheckedPostUpdateCallback callback) {
    std::lock_guard lock(State()->mutex);
    State()->checkedPostUpdate = std::move(callback);
    State()->postUpdate = nullptr;
}

}  // namespace teka
