// The adapter table and the choice of a device's adapter.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/program.h"
#include "io/usb/usb_serial.h"

namespace {

// Finds the adapter of a device by binary search in a sorted list of pointers to the table's rows,
// built at the first lookup and released at exit. The chosen operations and their private data are
// stored on the device, and later calls for line settings are dispatched through them. A device
// that matches no row can still be served through its class code.
constexpr uint32_t generic = USB_SERIAL_ADAPTER_GENERIC_CHIP;

}  // namespace

// Rows may stand in any order, since lookups use the sorted list. A row with product 0 would serve
// as the vendor's fallback.
const UsbSerialAdapter usbSerialAdapterTable[] = {
    {&usbSerialOperations_FTDI_FT8U232AM, 0x0403, 0x6001, generic},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xDE58, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xDE59, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xF208, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xFE70, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xFE71, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xFE72, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xFE73, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xFE74, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xFE75, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xFE76, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0403, 0xFE77, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2000, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2001, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2002, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2007, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2008, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2009, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2010, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2011, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2014, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2015, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x2016, 0},
    {&usbSerialOperations_FTDI_FT232BM, 0x0904, 0x3000, 0},
    {&usbSerialOperations_Belkin, 0x0921, 0x1200, 0},
    {&usbSerialOperations_CP2101, 0x10C4, 0xEA60, generic},
    {&usbSerialOperations_CP2110, 0x10C4, 0xEA80, generic},
};
const size_t usbSerialAdapterCount = sizeof(usbSerialAdapterTable) / sizeof(usbSerialAdapterTable[0]);

namespace {

// Null until the first lookup. It holds pointers into the table, not copies, so deleting it leaves
// the rows alone.
std::vector<const UsbSerialAdapter *> *sortedAdapters = nullptr;

void releaseSortedAdapters(void *) {
  delete sortedAdapters;
  // Back to null, so a later lookup would build the list again.
  sortedAdapters = nullptr;
}

// Orders by vendor, then product. Sorting and searching must share this order, or the binary
// search misses rows.
bool adapterBefore(const UsbSerialAdapter *left, const UsbSerialAdapter *right) {
  if (left->vendor != right->vendor) return left->vendor < right->vendor;
  return left->product < right->product;
}

const UsbSerialAdapter *searchAdapters(uint16_t vendor, uint16_t product) {
  // The comparison reads just vendor and product, so the other members of the key do not matter.
  UsbSerialAdapter key = {nullptr, vendor, product, 0};
  auto found = std::lower_bound(sortedAdapters->begin(), sortedAdapters->end(), &key, adapterBefore);
  // lower_bound gives the first row not before the key, which may be the end or a different
  // device, hence the check for equality. For 0403:6002 it lands on 0403:DE58, and the result is
  // null.
  if (found == sortedAdapters->end() || (*found)->vendor != vendor || (*found)->product != product) return nullptr;
  return *found;
}

}  // namespace

const UsbSerialAdapter *usbFindSerialAdapter(const UsbDeviceDescriptor *descriptor) {
  if (!sortedAdapters) {
    sortedAdapters = new std::vector<const UsbSerialAdapter *>;
    for (size_t index = 0; index < usbSerialAdapterCount; index += 1) {
      sortedAdapters->push_back(&usbSerialAdapterTable[index]);
    }
    // A stable sort keeps rows with equal numbers in table order, so the first of them would win.
    std::stable_sort(sortedAdapters->begin(), sortedAdapters->end(), adapterBefore);
    addExitAction("sorted-usb-serial-adapters", releaseSortedAdapters, nullptr);
  }

  const UsbSerialAdapter *adapter = searchAdapters(descriptor->idVendor, descriptor->idProduct);
  // An exact product match goes first; product 0 stands for the whole vendor.
  if (!adapter) adapter = searchAdapters(descriptor->idVendor, 0);
  return adapter;
}

// Chooses the adapter once; calling again is harmless because operations already set end it at
// once. They are stored last, after the filter and the private data succeeded, so a failure leaves
// the device without operations.
bool usbSetSerialOperations(UsbDevice *device) {
  if (device->serialOperations) return true;

  const UsbAdapterMethods *operations = nullptr;
  if (const UsbSerialAdapter *adapter = usbFindSerialAdapter(&device->deviceDescriptor)) {
    operations = adapter->operations;
    if (operations && operations->inputFilter && !usbAddInputFilter(device, operations->inputFilter)) return false;
  } else if (device->deviceDescriptor.bDeviceClass == 0x02) {
    operations = &usbSerialOperations_CDC_ACM;
  }
  // Not being a serial adapter is no error; applying serial parameters to such a device later
  // fails with ENOSYS.
  if (!operations) return true;

  void *data = nullptr;
  if (operations->makeData && !operations->makeData(device, &data)) return false;
  device->serialOperations = operations;
  device->serialData = data;
  return true;
}

const UsbAdapterMethods *usbGetSerialOperations(UsbDevice *device) { return device->serialOperations; }

// Uses the broadest setter the chip offers: everything at once, else line properties, else baud
// and data format separately. The first failure stops the sequence, and settings sent before it
// stay in force.
bool usbApplySerialParameters(UsbDevice *device, const SerialParameters *parameters) {
  const UsbAdapterMethods *operations = device->serialOperations;
  if (!operations) {
    logPrintf(LOG_CATEGORY(USB_IO), "no serial operations: vendor=%04X product=%04X", device->deviceDescriptor.idVendor,
              device->deviceDescriptor.idProduct);
    errno = ENOSYS;
    return false;
  }

  if (operations->setLineConfiguration) {
    return operations->setLineConfiguration(device, parameters->baud, parameters->dataBits, parameters->stopBits,
                                            parameters->parity, parameters->flowControl);
  }
  if (operations->setLineProperties) {
    if (!operations->setLineProperties(device, parameters->baud, parameters->dataBits, parameters->stopBits,
                                       parameters->parity)) {
      return false;
    }
  } else {
    if (operations->setBaud && !operations->setBaud(device, parameters->baud)) return false;
    if (operations->setDataFormat &&
        !operations->setDataFormat(device, parameters->dataBits, parameters->stopBits, parameters->parity)) {
      return false;
    }
  }
  // Reached by both narrower ways, since neither of them carries the flow control.
  if (operations->setFlowControl && !operations->setFlowControl(device, parameters->flowControl)) return false;
  return true;
}

// For input filters whose chip puts status bytes before the data. With 5 bytes and a count of 2,
// the last 3 move to the front and the length becomes 3; with 2 bytes or fewer nothing remains.
bool usbSkipInitialBytes(UsbInputFilterData *data, size_t count) {
  if (data->length > count) {
    unsigned char *bytes = static_cast<unsigned char *>(data->buffer);
    // Source and destination overlap, so memcpy would not do.
    std::memmove(bytes, bytes + count, data->length - count);
    data->length -= count;
  } else {
    data->length = 0;
  }
  return true;
}
