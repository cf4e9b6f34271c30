// QueueImpl: a doubly linked ring through the queue's sentinel.
#include "qxutil/queue_impl.h"

// Links elements into a ring that starts and ends at the queue's sentinel, so inserting and
// unlinking need no special case for an empty queue. Null links mark an element that is in no
// queue, which makes unlinking it harmless. The queue never deletes elements; even its destructor
// only unlinks them.
void QueueElem::unlink() {
    if (!next_)
        return;
    prev_->next_ = next_;
    next_->prev_ = prev_;
    next_ = prev_ = nullptr;
}

QueueImpl::QueueImpl() { head_.next_ = head_.prev_ = &head_; }

QueueImpl::~QueueImpl() {
    while (QueueElem* e = deq())
        (void)e;
    // The sentinel's own destructor must find nothing to unlink.
    head_.next_ = head_.prev_ = nullptr;
}

void QueueImpl::insert_after(QueueElem* where, QueueElem* elem) {
    elem->unlink();
    elem->prev_ = where;
    elem->next_ = where->next_;
    where->next_->prev_ = elem;
    where->next_ = elem;
}

void QueueImpl::enq(QueueElem* elem) {
    if (elem)
        insert_after(head_.prev_, elem);
}

void QueueImpl::prq(QueueElem* elem) {
    if (elem)
        insert_after(&head_, elem);
}

QueueElem* QueueImpl::deq() {
    QueueElem* e = first();
    if (e)
        e->unlink();
    return e;
}

bool QueueImpl::exq(QueueElem* elem) {
    if (!elem || !elem->queued())
        return false;
    elem->unlink();
    return true;
}

QueueElem* QueueImpl::next(const QueueElem* elem) const {
    // Reaching the sentinel ends the walk; an element in no queue has no successor.
    if (!elem || !elem->next_ || elem->next_ == &head_)
        return nullptr;
    return elem->next_;
}

// Counts by walking the ring, so the cost grows with the length.
std::size_t QueueImpl::size() const {
    std::size_t n = 0;
    for (const QueueElem* e = first(); e; e = next(e))
        ++n;
    return n;
}
