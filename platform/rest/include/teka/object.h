// The object layer of the resource library: properties, transactions and identity of every node
// and element. Each object guards its committed properties, its identity and its open
// transactions' staged changes with one mutex of its own; no call holds it while calling out.
#ifndef TSRO_PLATFORM_TEKA_OBJECT_H
#define TSRO_PLATFORM_TEKA_OBJECT_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ara/rest/ogm.h"
#include "ara/rest/uri.h"
#include "ara/rest/uuid.h"
#include "teka/server_reply.h"

namespace teka {

class BaseType;
class BaseXObject;

namespace detail {

struct ObjectState;
struct TransactionAccess;

// Only BaseType opens a transaction; the key lets it make the object and its owner in one
// allocation.
class TransactionKey {
    friend class teka::BaseType;
    TransactionKey() = default;
};

struct StagedChange {
    std::string name;
    std::unique_ptr<ara::rest::ogm::Node> value;  // nullptr: the property is removed
    bool force;                                   // report a change even for an equal value
};

// Throws std::out_of_range when the property is missing, std::invalid_argument when it is of
// another type.
[[noreturn]] void ThrowFieldError(bool present, std::string_view name);

template <typename T>
typename T::ValueType ValueOf(const std::unique_ptr<ara::rest::ogm::Node>& node, std::string_view name) {
    const T* typed = ara::rest::ogm::As<T>(node.get());
    if (typed == nullptr) {
        ThrowFieldError(node != nullptr, name);
    }
    if constexpr (std::is_same_v<typename T::ValueType, T>) {
        return *typed;
    } else {
        return typed->GetValue();
    }
}

template <typename T>
std::unique_ptr<ara::rest::ogm::Node> MakeNode(const typename T::ValueType& value) {
    if constexpr (std::is_same_v<typename T::ValueType, T>) {
        return value.Clone();
    } else {
        return std::make_unique<T>(value);
    }
}

}  // namespace detail

// Changes staged on one object. While it is the object's latest active transaction, the object's
// AddField, SetFieldValue and RemoveField go into it; Commit makes them effective at once and
// notifies the subscribers; a transaction released without Commit changes nothing, unless it was
// begun with autoCommit.
class Transaction final {
public:
    Transaction(detail::TransactionKey, std::shared_ptr<detail::ObjectState> state, bool autoCommit);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Applies the staged changes; true when a property changed (or a forced write was staged).
    bool Commit();
    // Drops the staged changes.
    void Discard();
    bool IsOpen() const;

    // Whether the transaction holds a value for the property.
    bool HasField(std::string_view name) const;
    template <typename T>
    typename T::ValueType GetFieldValue(std::string_view name) const {
        return detail::ValueOf<T>(CopyStaged(name), name);
    }

private:
    friend class BaseType;
    friend class BaseXObject;
    friend struct detail::TransactionAccess;
    std::unique_ptr<ara::rest::ogm::Node> CopyStaged(std::string_view name) const;

    std::shared_ptr<detail::ObjectState> m_State;
    bool m_AutoCommit;
    bool m_Open = true;  // guarded by m_State->mutex
    // guarded by m_State->mutex; its storage is the object's spare once the transaction ends
    std::vector<detail::StagedChange> m_Changes;
};

class BaseType {
public:
    virtual ~BaseType();
    BaseType(const BaseType&) = delete;
    BaseType& operator=(const BaseType&) = delete;

    // Opens a transaction on the object; it becomes the latest active one.
    std::shared_ptr<Transaction> BeginTransaction(bool autoCommit);
    // The most recently begun transaction that is still open, or nullptr.
    std::shared_ptr<Transaction> GetLatestActiveTransaction() const;

    // Property reads see the committed properties as the latest active transaction would leave them.
    bool HasField(std::string_view name) const;
    template <typename T>
    typename T::ValueType GetFieldValue(std::string_view name) const {
        return detail::ValueOf<T>(CopyField(name), name);
    }
    // Names of the committed properties, in their order.
    std::vector<std::string> GetFieldNames() const;

protected:
    BaseType(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name);
    std::unique_ptr<ara::rest::ogm::Node> CopyField(std::string_view name) const;

public:
    // Library-internal access to the object's state.
    const std::shared_ptr<detail::ObjectState>& State() const noexcept { return m_State; }

private:
    std::shared_ptr<detail::ObjectState> m_State;
};

class BaseXObject : public BaseType, public std::enable_shared_from_this<BaseXObject> {
public:
    using PostUpdateCallback = std::function<void(std::shared_ptr<BaseXObject>)>;
    // A post-update callback that may refuse the update with ServerReply::SendError; the library
    // then restores the properties the update changed and answers with that error.
    using CheckedPostUpdateCallback = std::function<void(std::shared_ptr<BaseXObject>, ServerReply&)>;

    ~BaseXObject() override;

    const ara::rest::Uuid& GetUuid() const noexcept;
    const ara::rest::Uri& GetUri() const noexcept;
    std::string GetName() const;
    void SetName(std::string name);

    // Adds the property with T's default value when the object does not have it.
    template <typename T>
    void AddField(std::string_view name) {
        AddFieldNode(name, std::make_unique<T>());
    }
    // Writes the property (adding it when missing); true when its value changed or `force` is set.
    template <typename T>
    bool SetFieldValue(std::string_view name, const typename T::ValueType& value, bool force) {
        return SetFieldNode(name, detail::MakeNode<T>(value), force);
    }
    virtual void RemoveField(const std::string& name);

    // True while no resource holds the object: never added, or removed since.
    bool IsNew() const;

    // The interface description of a node (see JSONSerializer::Deserialize).
    void SetSpec(std::shared_ptr<const ara::rest::ogm::Object> spec);
    std::shared_ptr<const ara::rest::ogm::Object> GetSpec() const;

    void SetPostUpdateCallback(PostUpdateCallback callback);
    void SetPostUpdateCallback(CheckedPostUpdateCallback callback);

protected:
    BaseXObject(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name);

private:
    void AddFieldNode(std::string_view name, std::unique_ptr<ara::rest::ogm::Node> initial);
    bool SetFieldNode(std::string_view name, std::unique_ptr<ara::rest::ogm::Node> value, bool force);
};

}  // namespace teka

#endif  // TSRO_PLATFORM_TEKA_OBJECT_H
