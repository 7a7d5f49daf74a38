#pragma once
// The object model of the class library: TObject, TPersistent, TComponent
// (ownership) and TNotifyEvent.
//
// Ownership: a component created with an owner is freed by that owner when
// the owner is destroyed, last created first. Freeing an owned component
// yourself (delete or Free) removes it from its owner first.
// Free(obj) runs BeforeDestruction and then deletes: forms use
// BeforeDestruction to raise OnDestroy while their controls still exist, so
// free forms with Free, not delete.
#include <functional>
#include <string>
#include <vector>

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
    virtual void BeforeDestruction() {}
};

// Runs BeforeDestruction, then deletes. Null is ignored.
inline void Free(TObject* object) {
    if (!object) return;
    object->BeforeDestruction();
    delete object;
}
template <class T>
void FreeAndNil(T*& object) {
    T* o = object;
    object = nullptr;
    Free(o);
}

class TPersistent : public TObject {};

// A handler bound to an object, called with the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Binds a method of `target` as a TNotifyEvent.
template <class T>
TNotifyEvent MakeNotifyEvent(T* target, void (T::*method)(TObject*)) {
    return [target, method](TObject* sender) { (target->*method)(sender); };
}

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
    // Frees every owned component, last created first.
    void DestroyComponents();

    std::string Name;

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
};
