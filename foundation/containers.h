// Container templates of the foundation library: shared handle Pointer<T>, growable Array<T>, linked List<T>.
#pragma once

#include <utility>

namespace tarnel {
namespace common {

// Holder of one shared object: the count lives here, not in the handles.
class Reference {
public:
    Reference(int elementSize, int elementCount, bool owns)
        : m_nRefCount(1), m_nElementSize(elementSize), m_nElementCount(elementCount), m_bOwns(owns)
    {}
    virtual ~Reference() {}

    // Frees the held object; called once, when the last handle lets go.
    virtual void Release() = 0;

    int m_nRefCount;
    int m_nElementSize;
    int m_nElementCount;
    bool m_bOwns;

private:
    Reference(const Reference&);
    Reference& operator=(const Reference&);
};

// Holder of an array allocated with new[].
template <class T>
class ArrayMemory : public Reference {
public:
    ArrayMemory(T* data, int elementCount, bool owns)
        : Reference(static_cast<int>(sizeof(T)), elementCount, owns), m_pData(data)
    {}
    virtual ~ArrayMemory() {}
    virtual void Release()
    {
        if (m_bOwns) delete[] m_pData;
        m_pData = nullptr;
    }

    T* m_pData;
};

// Holder of a single object allocated with new.
template <class T>
class NonArrayMemory : public Reference {
public:
    NonArrayMemory(T* data, int elementCount, bool owns)
        : Reference(static_cast<int>(sizeof(T)), elementCount, owns), m_pData(data)
    {}
    virtual ~NonArrayMemory() {}
    virtual void Release()
    {
        if (m_bOwns) delete m_pData;
        m_pData = nullptr;
    }

    T* m_pData;
};

// Reference-counted handle. The count is a plain int: a handle and all its copies belong to one thread.
template <class T>
class Pointer {
public:
    Pointer() : m_pData(nullptr), m_pRef(nullptr) {}

    Pointer(const Pointer& other) : m_pData(other.m_pData), m_pRef(other.m_pRef)
    {
        if (m_pRef) ++m_pRef->m_nRefCount;
    }

    // Moving hands the holder over without touching its count (used when an Array grows).
    Pointer(Pointer&& other) noexcept : m_pData(other.m_pData), m_pRef(other.m_pRef)
    {
        other.m_pData = nullptr;
        other.m_pRef = nullptr;
    }

    virtual ~Pointer() { Release(); }

    Pointer& operator=(const Pointer& other)
    {
        if (m_pRef == other.m_pRef) {
            m_pData = other.m_pData;
            return *this;
        }
        Reference* ref = other.m_pRef;
        T* data = other.m_pData;
        if (ref) ++ref->m_nRefCount;
        Release();
        m_pRef = ref;
        m_pData = data;
        return *this;
    }

    Pointer& operator=(Pointer&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_pData = other.m_pData;
            m_pRef = other.m_pRef;
            other.m_pData = nullptr;
            other.m_pRef = nullptr;
        }
        return *this;
    }

    // Takes charge of p with a new holder (count 1); an earlier holder is released first.
    // owns false: only the holder is freed at the end, never p. A null p leaves the handle empty.
    void Attach(T* p, bool owns, int count, bool isArray)
    {
        Release();
        if (!p) return;
        if (isArray)
            m_pRef = new ArrayMemory<T>(p, count, owns);
        else
            m_pRef = new NonArrayMemory<T>(p, count, owns);
        m_pData = p;
    }

    // Lets go of the holder; the last handle frees the held object (when owned) and the holder.
    void Release()
    {
        Reference* ref = m_pRef;
        m_pRef = nullptr;
        m_pData = nullptr;
        if (ref && --ref->m_nRefCount == 0) {
            ref->Release();
            delete ref;
        }
    }

    T* Get() const { return m_pData; }
    T* operator->() const { return m_pData; }
    T& operator*() const { return *m_pData; }
    bool IsNull() const { return m_pData == nullptr; }

    // Number of handles sharing the holder; 0 for an empty handle.
    int RefCount() const { return m_pRef ? m_pRef->m_nRefCount : 0; }
    // Element count given to Attach; 0 for an empty handle.
    int ElementCount() const { return m_pRef ? m_pRef->m_nElementCount : 0; }

private:
    T* m_pData;
    Reference* m_pRef;
};

// Growable array; appends grow the storage by 1024 elements at a time.
template <class T>
class Array {
public:
    Array() : m_pData(nullptr), m_nCount(0), m_nCapacity(0) {}

    Array(const Array& other) : m_pData(nullptr), m_nCount(0), m_nCapacity(0) { _CopyFrom(other); }

    Array& operator=(const Array& other)
    {
        if (this != &other) {
            Clear();
            _CopyFrom(other);
        }
        return *this;
    }

    virtual ~Array() { Clear(); }

    void Append(const T& value)
    {
        if (m_nCount == m_nCapacity) {
            // value may be one of this array's elements, which growing moves out (a moved
            // Pointer is left empty): copy it first.
            T copy(value);
            _Grow(m_nCapacity + 1024);
            m_pData[m_nCount] = std::move(copy);
        } else {
            m_pData[m_nCount] = value;
        }
        ++m_nCount;
    }

    // Element at index. An index beyond the storage first grows it to index + 256 elements and
    // makes the count index + 1. A negative index yields a scratch element that belongs to no slot.
    T& At(int index)
    {
        if (index < 0) {
            m_Scratch = T();
            return m_Scratch;
        }
        if (index >= m_nCapacity) {
            _Grow(index + 256);
            m_nCount = index + 1;
        }
        return m_pData[index];
    }

    T& operator[](int index) { return At(index); }

    // Grows the storage to exactly n elements when it holds fewer.
    void Reserve(int n)
    {
        if (m_nCapacity < n) _Grow(n);
    }

    int Count() const { return m_nCount; }
    int Capacity() const { return m_nCapacity; }

    // Frees the storage; count and capacity 0.
    void Clear()
    {
        delete[] m_pData;
        m_pData = nullptr;
        m_nCount = 0;
        m_nCapacity = 0;
    }

private:
    // Moves the elements into new storage of the given capacity and frees the old storage.
    // Moving keeps a Pointer element's holder and count as they were. Storage never shrinks
    // below the element count (callers only grow it); stating that here also lets the
    // compiler see that the copy fits.
    void _Grow(int capacity)
    {
        if (capacity < m_nCount) capacity = m_nCount;
        T* data = new T[capacity];
        for (int i = 0; i < m_nCount; ++i) data[i] = std::move(m_pData[i]);
        delete[] m_pData;
        m_pData = data;
        m_nCapacity = capacity;
    }

    void _CopyFrom(const Array& other)
    {
        if (other.m_nCapacity == 0) return;
        m_pData = new T[other.m_nCapacity];
        m_nCapacity = other.m_nCapacity;
        for (int i = 0; i < other.m_nCount; ++i) m_pData[i] = other.m_pData[i];
        m_nCount = other.m_nCount;
    }

    T* m_pData;
    int m_nCount;
    int m_nCapacity;
    T m_Scratch;
};

// Doubly linked list in insertion order. Walk with First()/Next(); both give null at the end.
template <class T>
class List {
public:
    struct Node {
        Node* next;
        Node* prev;
        T value;
    };

    List() : m_nCount(0), m_pFirst(nullptr), m_pCursor(nullptr), m_Default(), m_pLast(nullptr) {}

    List(const List& other) : m_nCount(0), m_pFirst(nullptr), m_pCursor(nullptr), m_Default(), m_pLast(nullptr)
    {
        _CopyFrom(other);
    }

    List& operator=(const List& other)
    {
        if (this != &other) {
            Clear();
            _CopyFrom(other);
        }
        return *this;
    }

    virtual ~List() { Clear(); }

    // New node at the end holding a copy of value; it becomes the cursor.
    void Append(const T& value)
    {
        Node* node = new Node{nullptr, m_pLast, value};
        if (m_pLast)
            m_pLast->next = node;
        else
            m_pFirst = node;
        m_pLast = node;
        m_pCursor = node;
        ++m_nCount;
    }

    int Count() const { return m_nCount; }
    bool Empty() const { return m_nCount == 0; }

    Node* First() const { return m_pFirst; }
    Node* Last() const { return m_pLast; }
    Node* Next(Node* node) const { return node ? node->next : nullptr; }
    Node* Prev(Node* node) const { return node ? node->prev : nullptr; }
    // The node most recently appended; erasing it moves the cursor to the last node.
    Node* Cursor() const { return m_pCursor; }
    // The empty value of T (empty string, null handle, 0).
    const T& DefaultValue() const { return m_Default; }

    // Unlinks and frees a node of this list; returns the node that followed it (null at the end).
    Node* Erase(Node* node)
    {
        if (!node) return nullptr;
        Node* next = node->next;
        if (node->prev)
            node->prev->next = next;
        else
            m_pFirst = next;
        if (next)
            next->prev = node->prev;
        else
            m_pLast = node->prev;
        if (m_pCursor == node) m_pCursor = m_pLast;
        delete node;
        --m_nCount;
        return next;
    }

    // Frees every node.
    void Clear()
    {
        Node* node = m_pFirst;
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        m_nCount = 0;
        m_pFirst = nullptr;
        m_pLast = nullptr;
        m_pCursor = nullptr;
    }

private:
    void _CopyFrom(const List& other)
    {
        for (Node* node = other.m_pFirst; node; node = node->next) Append(node->value);
    }

    int m_nCount;
    Node* m_pFirst;
    Node* m_pCursor;
    T m_Default;
    Node* m_pLast;
};

}  // namespace common
}  // namespace tarnel
