#pragma once
// File leases (fcntl F_SETLEASE) on top of the share-mode locks. A lock only
// stops programs that take locks too; a lease is refused while any program
// holds the file open for writing (a read lease), or open at all (a write
// lease), locked or not. The system grants leases only to the file's owner
// (or a holder of CAP_LEASE) and only on local file systems; where it will
// not, callers go on with the lock alone.
//
// When another program opens a leased file in a way the lease forbids, the
// system tells the holder and makes the opener wait. The holder here gives
// the lease up at once, so nobody waits on this program; whoever holds a
// lease asks LeaseHeld afterwards to learn whether it was broken meanwhile.
//
// The break arrives as SIGIO. Its handler is installed with the first lease
// and stays; it keeps errno, uses only atomics and fcntl, and then calls the
// SIGIO handler that was there before it, if any. Leases may be taken and
// released on any thread.

// Result of TakeLease.
enum class TLeaseResult {
  lrHeld,         // the lease is held
  lrConflict,     // another holder has the file open in a way the lease forbids
  lrUnavailable,  // the system grants no lease here (owner, file system, file kind)
};

// Takes a read lease (Write false; Handle open for reading only) or a write
// lease (Write true; Handle open for writing) on Handle's file.
TLeaseResult TakeLease(int Handle, bool Write);

// Gives up Handle's lease, if any; call before closing a descriptor that
// took one.
void ReleaseLease(int Handle);

// Whether Handle still holds the lease TakeLease gave it: false once anybody
// has broken it.
bool LeaseHeld(int Handle, bool Write);

// Leases are taken unless this is set false: for tests that must change a
// file under a running salvage, as happens where the system grants none.
void SetLeasesEnabled(bool Enabled);
