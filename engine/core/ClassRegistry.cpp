#include "core/ClassRegistry.h"

#include <stdexcept>

#include "core/Enums.h"

namespace brivel {

const PropertyInfo* ClassInfo::findProperty(std::string_view propertyName) const {
    if (indexed_) {
        auto it = propertyIndex_.find(propertyName);
        return it == propertyIndex_.end() ? nullptr : it->second;
    }
    for (const ClassInfo* c = this; c; c = c->base) {
        for (const PropertyInfo& p : c->properties) {
            if (p.name == propertyName) return &p;
        }
    }
    return nullptr;
}

const EventInfo* ClassInfo::findEvent(std::string_view eventName) const {
    for (const ClassInfo* c = this; c; c = c->base) {
        for (const EventInfo& e : c->events) {
            if (e.name == eventName) return &e;
        }
    }
    return nullptr;
}

bool ClassInfo::isA(std::string_view className) const {
    for (const ClassInfo* c = this; c; c = c->base) {
        if (c->name == className) return true;
    }
    return false;
}

void ClassInfo::collectProperties(std::vector<const PropertyInfo*>& out) const {
    // Root first: gather the chain, then walk it from the top.
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = this; c; c = c->base) chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const PropertyInfo& p : (*it)->properties) out.push_back(&p);
    }
}

const EnumType* ClassInfo::findEnumType(const char* enumName) {
    return Enums::find(enumName);
}

void ClassInfo::checkOpen(const char* memberName) const {
    if (indexed_) throw std::logic_error("Class catalogue is sealed: " + name + "." + memberName);
}

void ClassInfo::buildIndex() {
    propertyIndex_.clear();
    for (const ClassInfo* c = this; c; c = c->base) {
        for (const PropertyInfo& p : c->properties) propertyIndex_.emplace(p.name, &p);
    }
    indexed_ = true;
}

ClassCatalogue::ClassCatalogue(std::function<void()> registration) : registration_(std::move(registration)) {}

ClassInfo& ClassCatalogue::define(const std::string& name, const std::string& baseName, InstanceFactory factory,
                                  bool isService) {
    // Records are read without locks once registered, and the property index points into them.
    if (done_.load(std::memory_order_acquire)) throw std::logic_error("Class catalogue is sealed: " + name);
    auto it = classes_.find(name);
    if (it == classes_.end()) it = classes_.emplace(name, std::make_unique<ClassInfo>()).first;
    ClassInfo& info = *it->second;
    info.name = name;
    info.factory = std::move(factory);
    info.isService = isService;
    if (baseName.empty()) return info;
    auto baseIt = classes_.find(baseName);
    if (baseIt == classes_.end()) throw std::logic_error("Base class not registered: " + baseName);
    info.base = baseIt->second.get();
    return info;
}

void ClassCatalogue::ensureRegistered() {
    if (done_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    // `running_` is only ever true on the thread holding the lock: the registration itself
    // looking a class up (for instance by creating an instance).
    if (done_.load(std::memory_order_relaxed) || running_ || !registration_) return;
    running_ = true;
    try {
        if (registration_) registration_();
    } catch (...) {
        running_ = false;
        classes_.clear();
        throw;
    }
    for (auto& entry : classes_) entry.second->buildIndex();
    running_ = false;
    done_.store(true, std::memory_order_release);
}

void ClassCatalogue::setRegistration(void (*registration)()) {
    std::lock_guard lock(mutex_);
    if (installed_ == registration) return;
    if (done_.load(std::memory_order_relaxed) || running_) {
        throw std::logic_error("Class catalogue is already registered");
    }
    installed_ = registration;
    registration_ = registration;
}

ClassInfo* ClassCatalogue::find(std::string_view name) {
    ensureRegistered();
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second.get();
}

std::shared_ptr<Instance> ClassCatalogue::create(std::string_view name) {
    ClassInfo* info = find(name);
    if (!info || !info->factory) return nullptr;
    return info->factory();
}

std::vector<ClassInfo*> ClassCatalogue::all() {
    ensureRegistered();
    std::vector<ClassInfo*> out;
    out.reserve(classes_.size());
    for (auto& entry : classes_) out.push_back(entry.second.get());
    return out;
}

ClassCatalogue& ClassRegistry::catalogue() {
    static ClassCatalogue instance(nullptr);
    return instance;
}

ClassInfo& ClassRegistry::define(const std::string& name, const std::string& baseName, InstanceFactory factory,
                                 bool isService) {
    return catalogue().define(name, baseName, std::move(factory), isService);
}

void ClassRegistry::install(void (*registration)()) { catalogue().setRegistration(registration); }

void ClassRegistry::ensureRegistered() { catalogue().ensureRegistered(); }

ClassInfo* ClassRegistry::find(std::string_view name) { return catalogue().find(name); }

std::shared_ptr<Instance> ClassRegistry::create(std::string_view name) { return catalogue().create(name); }

std::vector<ClassInfo*> ClassRegistry::all() { return catalogue().all(); }

}  // namespace brivel
