#pragma once

#include <memory>

// Holds one object for asynchronous work that may finish after the window
// that started it: the work and the window share the holder, and whoever lets
// go last frees it. While OwnObj is on (the default) the holder frees the
// object it holds when it is given another one and when it goes.
template <typename T> class TObjContainer {
public:
    TObjContainer() = default;
    explicit TObjContainer(T* obj)
        : FObj(obj)
    {
    }
    ~TObjContainer()
    {
        if (FOwnObj)
            delete FObj;
    }
    TObjContainer(const TObjContainer&) = delete;
    TObjContainer& operator=(const TObjContainer&) = delete;

    T* Obj() const { return FObj; }
    // Setting the object already held changes nothing.
    void SetObj(T* obj)
    {
        if (obj == FObj)
            return;
        if (FObj && FOwnObj)
            delete FObj;
        FObj = obj;
    }
    bool OwnObj() const { return FOwnObj; }
    void SetOwnObj(bool value) { FOwnObj = value; }

private:
    T* FObj = nullptr;
    bool FOwnObj = true;
};

template <typename T> using IObjContainer = std::shared_ptr<TObjContainer<T>>;
