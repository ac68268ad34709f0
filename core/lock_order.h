// Lock order of the process (a lock may only be taken while holding locks listed before it):
//
//   timeout dispatch gate (timeout_handling::Pdu, timer worker only)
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
#ifndef TSRO_CORE_LOCK_ORDER_H
#define TSRO_CORE_LOCK_ORDER_H
#endif  // TSRO_CORE_LOCK_ORDER_H
