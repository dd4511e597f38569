#pragma once

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

// An ordered list of catalogue items: owning (the items die with the list) or
// a list of references to items owned elsewhere. Both hand out plain pointers.
template <class T, bool Owning>
class TPtrList {
public:
    using Ptr = std::conditional_t<Owning, std::unique_ptr<T>, T*>;

    class const_iterator {
    public:
        using It = typename std::vector<Ptr>::const_iterator;
        explicit const_iterator(It AIt) : FIt(AIt) {}
        T* operator*() const { return &**FIt; }
        const_iterator& operator++() { ++FIt; return *this; }
        bool operator!=(const const_iterator& AOther) const { return FIt != AOther.FIt; }
        bool operator==(const const_iterator& AOther) const { return FIt == AOther.FIt; }
    private:
        It FIt;
    };

    TPtrList() = default;
    TPtrList(const TPtrList&) = delete;
    TPtrList& operator=(const TPtrList&) = delete;
    TPtrList(TPtrList&&) = default;
    TPtrList& operator=(TPtrList&&) = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    T* operator[](int AIndex) const { return &*FItems[static_cast<size_t>(AIndex)]; }
    T* First() const { return FItems.empty() ? nullptr : &*FItems.front(); }
    T* Last() const { return FItems.empty() ? nullptr : &*FItems.back(); }
    const_iterator begin() const { return const_iterator(FItems.begin()); }
    const_iterator end() const { return const_iterator(FItems.end()); }

    T* Add(Ptr AItem)
    {
        T* raw = &*AItem;
        FItems.push_back(std::move(AItem));
        return raw;
    }
    void Insert(int AIndex, Ptr AItem) { FItems.insert(FItems.begin() + AIndex, std::move(AItem)); }
    void Clear() { FItems.clear(); }
    int IndexOf(const T* AItem) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (&*FItems[i] == AItem)
                return static_cast<int>(i);
        return -1;
    }
    // Takes the item out of the list (and frees it when the list owns it).
    void Remove(const T* AItem)
    {
        const int i = IndexOf(AItem);
        if (i >= 0)
            FItems.erase(FItems.begin() + i);
    }
    // Takes an owned item out of the list without freeing it.
    Ptr Extract(const T* AItem)
    {
        const int i = IndexOf(AItem);
        if (i < 0)
            return Ptr();
        Ptr p = std::move(FItems[static_cast<size_t>(i)]);
        FItems.erase(FItems.begin() + i);
        return p;
    }

protected:
    std::vector<Ptr> FItems;
};
