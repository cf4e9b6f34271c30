// QueueImpl and QueueElem: an intrusive queue whose elements carry their own two link words.
//
// An element is in at most one queue at a time. The queue is a ring through a sentinel held by
// the queue, so an element can leave it without knowing which queue it is in: an element that is
// destroyed while queued unlinks itself. A walk is first(), then next() until it yields null;
// the caller takes the successor before it removes the element in hand.
#pragma once

#include <cstddef>

class QueueElem {
public:
    QueueElem() = default;
    // A copy is a new element: it is in no queue.
    QueueElem(const QueueElem&) {}
    QueueElem& operator=(const QueueElem&) { return *this; }
    virtual ~QueueElem() { unlink(); }

    bool queued() const { return next_ != nullptr; }

private:
    friend class QueueImpl;
    void unlink();

    QueueElem* next_ = nullptr;
    QueueElem* prev_ = nullptr;
};

class QueueImpl {
public:
    QueueImpl();
    // Elements still queued are let go, not destroyed: the queue does not own them.
    ~QueueImpl();
    QueueImpl(const QueueImpl&) = delete;
    QueueImpl& operator=(const QueueImpl&) = delete;

    // Appends at the end; an element queued elsewhere leaves that queue first.
    void enq(QueueElem* elem);
    // Pushes at the front.
    void prq(QueueElem* elem);
    // Takes the first element off; null when empty.
    QueueElem* deq();
    // Takes `elem` out of the queue it is in; false when it was in none.
    bool exq(QueueElem* elem);

    QueueElem* first() const { return head_.next_ == &head_ ? nullptr : head_.next_; }
    QueueElem* last() const { return head_.prev_ == &head_ ? nullptr : head_.prev_; }
    // The successor of `elem` in this queue; null after the last.
    QueueElem* next(const QueueElem* elem) const;

    bool empty() const { return first() == nullptr; }
    std::size_t size() const;

private:
    void insert_after(QueueElem* where, QueueElem* elem);

    // The sentinel: its links are the ring's ends, never an element.
    struct Head : QueueElem {};
    Head head_;
};
