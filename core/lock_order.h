// Lock order of the process (a lock may only be taken while holding locks listed before it):
//
//   a periodic call's call mutex (timer worker, for the whole call; a sampling pass takes the
//      stack mutex under it), a REST element's update mutex (a POST whose post-update callback
//      writes a transmit signal), timeout dispatch gate (timeout_handling::Pdu, timer worker only)
//   -> stack mutex asr::Rte_Adaption::m_RxSignalMutex (reception: held by the receive thread for
//      a whole datagram; the deferred timeout dispatch; every other thread that touches Com)
//   -> a Timeout's own mutex (inside Timeout::Refresh on reception, released at once; held by
//      the timer worker while a timeout callback runs, which only schedules the deferred dispatch)
//   -> a PDU's dispatch mutex (held while its receivers run)
//   -> its payload mutex
//   -> the timer worker's list mutex, the monitoring mutexes, the logging mutex (leaf locks)
//
// A timeout never dispatches from inside its own callback: it schedules a second timer entry that
// takes the stack mutex first, unless the next reception of the PDU, already under the stack
// mutex, dispatches it before its own. So every receiver runs under the stack mutex, one at a
// time, and a reception blocked in Refresh never waits for a callback that waits for the stack
// mutex.
//
// No waiting stop under the stack mutex: what waits for a callback, a strand or a thread (a
// periodic call's Stop, a service's withdrawal, a search's or a proxy's end, a join) runs
// without it. A PDU's timeout, which runs under it, stops the PDU's sampling with
// PeriodicCall::StopUnderCallbackLock: that waits only for a pass that has settled, that is, is
// done with the stack mutex; a pass that has not finds, once it has the mutex, that its run is
// over and changes nothing.
//
// Client gateway (gateway/someip_client.h), outermost first:
//
//   a client field's listen guard (held for a whole event handler call)
//   -> stack mutex (the handler's signal writes and transmission-mode switches; a client's loss
//      handling; the receive thread and the deferred timeout dispatch, which enter a client)
//   -> a client's own mutex (proxy creation, Set calls, stored PDU ids, loss handling)
//   -> a Set field's outcome mutex (leaf; also taken alone where a Set's reply arrives)
//
// A client never takes the stack mutex while holding its own, and releases a replaced proxy and
// its fields' subscriptions holding neither (their ends wait for the handlers, which take the
// stack mutex).
//
// Client side (consumed services: binding/proxy*.h and the runtime's proxy side), outermost first:
//
//   a client's own mutex (the client gateway holds it while it builds a proxy or calls a Set)
//   -> Event_impl<E>::m_evt_inst_mutex (an event's registry) -> a registry entry's mutex
//      -> the client port's entry lock (leaf)
//   Event_base's subscription mutex -> the client port's subscription mutex -> a remote
//      instance's want mutex -> its mutex, the SOME/IP client's core mutex, the in-process
//      provider's mutex
//   an in-process instance's mutex -> its remote instance's mutex (whether an event is still
//      wanted, as its subscription is kept)
//   delivery of a sample or subscription state (runtime thread, or the provider's thread
//      in-process): a remote instance's sink mutex -> a registry entry's mutex (lock(), released
//      at once) -> the event's sample lock for writing (released before the subscribers are told)
//      -> Event_base's subscriber mutex -> a subscriber's lock -> its strand's mutex
//   a subscriber's lock -> the event's sample lock for reading (update)
//   service finder: its backend mutex -> its mutex -> the runtime worker's queue (leaf); a
//      search's call mutex (held while its callback posts) -> the search strand's mutex;
//      its backend mutex (a search starting) -> the registry's listener mutex (the in-process
//      discovery takes the offered instances under it) -> the in-process discovery's mutex
//      -> the finder's mutex
//   leaf locks: a promise's State mutex, a client port's call table, the logging mutex
//
// No subscriber lock, registry lock or SOME/IP client mutex is held while a client's handler runs,
// and a subscriber's lock is not held while it subscribes or unsubscribes with the runtime.
//
// Provided side (the service registry and the SOME/IP transport), outermost first:
//
//   a provided port's offer mutex (Port_core: held over a whole offer or withdrawal of the port,
//      from its own state to the last listener, so that one port's offers and withdrawals reach
//      every part in one order) -> the port's mutex -> a subscriber's mutex (the port ending its
//      own offer, which waits for a sink that runs)
//   the offer mutex -> a skeleton's method dispatcher's mutex (started in the offer's step and
//      stopped in the withdrawal's) -> the port's mutex, and the mutex of the dispatcher's calls
//      (leaf); the withdrawal waits for the calls in flight once it has let the offer mutex go, so
//      that a call may offer or withdraw its own service
//   the offer mutex -> the registry's listener mutex (held while the listeners hear an offer or a
//      withdrawal, and while a starting search or transport takes the offers) -> the registry's
//      mutex, and the SOME/IP transport's SD send mutex (held while an SD message is numbered and
//      sent, over the whole batch of a StopOffer, a Find answer or a cyclic offer whose offers are
//      looked at again under it, and while a SubscribeEventgroup's answer is decided again by the
//      generation of the offer it was looked up on) -> its mutex
//   the listener mutex -> an offer's life lock in the SOME/IP transport (taken whole as the
//      transport ends the offer, before its StopOffer; leaf)
//   the listener mutex -> a provided port's mutex (an in-process instance subscribes as it hears
//      an offer, and a subscription ends as a withdrawal is heard; released before the field is
//      asked for its value) -> a field's notify mutex -> its value's lock (read) -> the port's
//      mutex (a notification's subscribers) -> a subscriber's mutex (held while its sink runs, and
//      while it is deactivated, also under the port's mutex) -> the sink's own locks (a remote
//      instance's, as on the client side; the SOME/IP transport's lock of the offer's life, held
//      shared while the event is sent)
//
// No lock of a provided port, field or subscriber is held while an offer mutex or the listener
// mutex is taken: offers and withdrawals come from the ports' owners, never from a sink, a field's
// send or a listener. A port refuses (logs) an offer or withdrawal called back from a sink or
// update request of any port, or from a listener of the registry, which would wait for a lock its
// thread holds, or (another port's sink withdrawing this one while this one's sink withdraws that)
// for a subscriber whose sink waits for it. A port withdrawing itself ends its own offer (its
// mutex, then each subscriber's) before it takes the listener mutex, so that no listener hears the
// withdrawal before an event the port is sending has reached its sink; the SOME/IP transport ends
// the offer's life before it sends the StopOffer, so that no event of the offer follows it,
// whatever the service sends.
//
// REST core (platform/rest/src/connection.cpp), outermost first:
//
//   a connection's own mutex (a worker composing its answer, its request freed, and sending it,
//      beside its poller's Close, which frees what the connection holds under it)
//   -> the core's slot mutex (the acceptor finding room; each connection moving to another phase,
//      telling its charge on the request budget, and leaving the bounds as it closes; each block of
//      a request that needs budget, a read step's or an answer's, taking it and making room in it)
//   -> a connection's publish mutex (request_reader.h; a leaf, under which no block of a request
//      is taken: a buffer's larger block is taken before it, as a taking may make room)
//   a server's subscription mutex -> a subscription's mutex (a stream's queued events; the
//      connection writing the stream takes it alone)
//
// The core's look at the connections that could make room, under the slot mutex, takes only the
// publish mutex, which a poller holds just to change its read buffer or publish what a step read,
// never across a read, a parse or a system call; besides it the look reads a count of steps and
// asks the kernel (a peek, the bytes queued, what the peer acknowledged), which takes no lock of
// ours. A look that finds a step under way calls its connection busy rather than wait for it. A
// connection taken for the budget has its charge out of the room there through atomics alone; its
// poller gives it back as it frees the connection's memory.
//
#ifndef TSRO_CORE_LOCK_ORDER_H
#define TSRO_CORE_LOCK_ORDER_H
#endif  // TSRO_CORE_LOCK_ORDER_H
