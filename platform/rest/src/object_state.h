// State behind every node and element: identity, committed properties, open transactions, place
// in the tree and callbacks, all guarded by one mutex per object.
#ifndef TSRO_PLATFORM_REST_SRC_OBJECT_STATE_H
#define TSRO_PLATFORM_REST_SRC_OBJECT_STATE_H

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "json_convert.h"
#include "teka/server.h"

namespace teka::detail {

class ServerCore;

struct StoredField {
    std::string name;
    std::unique_ptr<ara::rest::ogm::Node> value;
};

struct OpenTransaction {
    Transaction* raw;                  // removed by the transaction's destructor before it is gone
    std::weak_ptr<Transaction> owner;  // locked only outside the mutex
};

struct ObjectState {
    ObjectState(const ara::rest::Uuid& id, const ara::rest::Uri& path, std::string label)
        : uuid(id), uri(path), name(std::move(label)) {}

    mutable std::mutex mutex;
    const ara::rest::Uuid uuid;
    const ara::rest::Uri uri;
    std::string name;                   // guarded by mutex
    std::vector<StoredField> fields;    // guarded by mutex: committed properties
    std::vector<OpenTransaction> open;  // guarded by mutex: oldest first
    // guarded by mutex: the emptied change list of an ended transaction, whose storage the next
    // one takes (an element gets a transaction at every reception of its PDU)
    std::vector<StagedChange> spareChanges;
    std::weak_ptr<ObjectState> parent;  // guarded by mutex: resource of an element, service of a resource
    std::weak_ptr<ServerCore> core;     // guarded by mutex: server of a service node
    std::shared_ptr<const ara::rest::ogm::Object> spec;        // guarded by mutex
    ServerXObject::PreGetCallback preGet;                      // guarded by mutex
    ServerXObject::PreUpdateCallback preUpdate;                // guarded by mutex
    BaseXObject::PostUpdateCallback postUpdate;                // guarded by mutex
    BaseXObject::CheckedPostUpdateCallback checkedPostUpdate;  // guarded by mutex

    // Held for a whole update request (callbacks included), so updates of one object never
    // interleave; taken before any other lock and never by the sampling or timeout paths.
    std::mutex updateMutex;
};

struct TransactionAccess {
    static std::vector<StagedChange>& Changes(Transaction& t) { return t.m_Changes; }
};

// With state.mutex held: empties an ending transaction's changes and keeps the larger storage
// of the two as the object's spare.
void KeepSpareLocked(ObjectState& state, std::vector<StagedChange>& changes) noexcept;

// With state.mutex held:
const ara::rest::ogm::Node* FindCommittedLocked(const ObjectState& state, std::string_view name);
// What a read sees: the latest open transaction's staged value, else the committed one.
const ara::rest::ogm::Node* ViewLocked(const ObjectState& state, std::string_view name);
// Writes one committed property (nullptr value: removes it); true when something changed.
bool ApplyLocked(ObjectState& state, std::string_view name, std::unique_ptr<ara::rest::ogm::Node> value, bool force);
// {"id", "uri", "name", properties...} of the committed state.
ara::rest::detail::Json RenderLocked(const ObjectState& state);
bool InTreeLocked(const ObjectState& state);

// Renders the object under its mutex.
ara::rest::detail::Json Render(const ObjectState& state);
// The text of a rendered object: compact, invalid UTF-8 replaced.
std::string Dump(const ara::rest::detail::Json& json);

// Sends an event to the subscribers of `objectPath` and of every node above `from` (from itself
// included), when the chain reaches a server.
void PublishVia(const std::shared_ptr<ObjectState>& from, const std::string& objectPath, const char* event,
                const std::string& data);
// The same for an object in the tree: its own path and those above it.
void PublishChange(const std::shared_ptr<ObjectState>& state, const char* event, const std::string& data);

// Whether any server of the process holds an event subscription. Without one an update event
// reaches nobody, so the writers skip rendering it (a reception commits at every change).
bool AnySubscriber() noexcept;

}  // namespace teka::detail

#endif  // TSRO_PLATFORM_REST_SRC_OBJECT_STATE_H
