#pragma once
// The installed record of one platform boundary: the functions through which
// portable code reaches a platform's system calls. The default record is in
// place from the start (constant-initialised, so before any constructor
// runs); a test installs another for the life of a scope.

template <typename Record>
class InstalledRecord {
 public:
  constexpr explicit InstalledRecord(const Record &initial) : current_(&initial) {}
  InstalledRecord(const InstalledRecord &) = delete;
  InstalledRecord &operator=(const InstalledRecord &) = delete;

  const Record &get() const { return *current_; }

  class Scope {
   public:
    Scope(InstalledRecord &slot, const Record &record) : slot_(slot), previous_(slot.current_) {
      slot.current_ = &record;
    }
    ~Scope() { slot_.current_ = previous_; }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

   private:
    InstalledRecord &slot_;
    const Record *previous_;
  };

 private:
  const Record *current_;
};

// A boundary's scope under a name of its own:
//   using ClockScope = InstalledRecordScope<Clock, installedClock>;
template <typename Record, InstalledRecord<Record> &slot>
class InstalledRecordScope : public InstalledRecord<Record>::Scope {
 public:
  explicit InstalledRecordScope(const Record &record) : InstalledRecord<Record>::Scope(slot, record) {}
};
