// One sentence for every status code of hrxdll32.h, in the order of the status list, keyed by
// the code's own constant; the build checks that every code of the list has its sentence.
// `hrx err` and every failure the tool reports print it beside the name HRXErr2Txt gives.
#include "status_descriptions.h"

#include <iterator>

#include "contract/status_list.h"
#include "hrxdll32.h"

namespace hrx::tool {

namespace {

// Turns a status code into the sentence a user reads, from one constant table that is fixed when
// the program is built. A row pairs a code with its text; statusDescription searches the rows at
// run time, described searches them during the build for the completeness check, and
// describedCodes copies out their codes. The table is never changed after that, so there is no
// set-up call to make first and the functions may be called in whatever order suits.
struct Row {
    // This is the search key. The rows are filled with braces, which forbid narrowing, so a
    // constant that does not fit 32 signed bits stops the build instead of being cut to another
    // code.
    int32_t code;
    // Points at a string literal, which lives as long as the program, so a row owns nothing and
    // the pointer can be handed out without a copy. Where a sentence is split over two source
    // lines the compiler joins the pieces with nothing between them: "0 to 15 on 16-bit " needs
    // its trailing space before "ports)." or the words run together.
    const char* description;
};

// The relay configuration request's failure code, which has no name in the status list.
constexpr int32_t kRelayConfigurationFailed = 130;

// Must stay constexpr, because described reads it inside a static_assert. The length is taken from
// the rows, so adding one needs no count changed. A new row belongs at its code's place in the
// sequence, since describedCodes hands the codes out in row order. Not all rows are failures:
// HRX_OK, HRX_IO_PENDING and HRX_RUNNING have sentences too, so finding one does not mean that a
// call failed. Limits quoted in the sentences, such as 2000 ms between watchdog accesses, are
// plain text and have to be edited by hand if the limit changes.
constexpr Row kDescriptions[] = {
    {HRX_OK, "The call succeeded."},
    {HRXERR_BOARD_BUSY, "The board is busy with another operation."},
    {HRXERR_BOARD_NOT_REQUESTED, "The board was not requested before it was used."},
    {HRXERR_BOARD_ALREADY_REQUESTED, "The board has already been requested."},
    {HRXERR_NO_GLOBAL_MEMORY, "The driver could not get the memory it needed."},
    {HRXERR_TOO_MANY_BOARDS, "More boards are installed than the driver can serve."},
    {HRXERR_GAINS_NOT_SUPPORTED, "The board has no programmable gains."},
    {HRXERR_INVALID_GAIN_VALUE,
     "The range code is not one the analog inputs have (0 to 3: +-10 V, +-1 V, +-0.1 V, "
     "+-10 mV)."},
    {HRXERR_NO_ANALOG_CHANNELS, "The board has no analog channels."},
    {HRXERR_CHANNEL_NOT_ANALOG, "The channel is not an analog channel."},
    {HRXERR_INVALID_RANGE, "The range is not one the board has."},
    {HRXERR_NO_ANALOG_INPUTS, "The board has no analog inputs."},
    {HRXERR_CHANNEL_NOT_ANALOG_INPUT, "The channel is not an analog input."},
    {HRXERR_NULL_POINTER, "A pointer the call needs was null."},
    {HRXERR_NO_ANALOG_OUTPUTS, "The board has no analog outputs."},
    {HRXERR_CHAN_NOT_ANALOG_OUTPUT, "The channel is not an analog output."},
    {HRXERR_VALUE_OUT_OF_RANGE, "A value is outside the range the board accepts."},
    {HRXERR_ILLEGAL_NUM_CHANS, "The number of channels is not one the board can scan."},
    {HRXERR_NO_IRQ_AVAILABLE, "No interrupt line is free for the board."},
    {HRXERR_ILLEGAL_CHANS_IN_ARRAY, "The channel list holds a channel the board lacks."},
    {HRXERR_ILLEGAL_NUM_SCANS, "The number of scans is not one the board accepts."},
    {HRXERR_LOST_DATA_IN_ISR, "The driver's interrupt handler lost data."},
    {HRXERR_ILLEGAL_FREQ, "The frequency is not one the board can make."},
    {HRXERR_NO_PROG_DIGITAL, "The board has no programmable digital ports."},
    {HRXERR_INVALID_CHARS, "The text holds characters that are not allowed."},
    {HRXERR_INVALID_NUM_CHARS, "The text has a length that is not allowed."},
    {HRXERR_PORT_NOT_BIDIRECTIONAL, "The port cannot be switched between input and output."},
    {HRXERR_NOT_DIGITAL_INPUT, "The port is not a digital input."},
    {HRXERR_ILLEGAL_PORT, "The board has no port with that number."},
    {HRXERR_PORT_NOT_INPUT, "The port is not an input."},
    {HRXERR_ILLEGAL_BIT, "The port has no bit with that number."},
    {HRXERR_NOT_DIGITAL_OUTPUT,
     "The device is not a digital output: relay group C holds inputs, the relays are group A."},
    {HRXERR_ILLEGAL_DIGOUT_VALUE, "The value is not one the digital output takes."},
    {HRXERR_PORT_NOT_OUTPUT, "The port is not an output."},
    {HRXERR_NO_COUNTERS, "The board has no counters."},
    {HRXERR_INVALID_COUNTER, "The counter is not one the command may program."},
    {HRXERR_INVALID_REF_FREQ, "The reference frequency is not one the counter takes."},
    {HRXERR_INVALID_OUTPUT_FREQ, "The output frequency is not one the counter can make."},
    {HRXERR_NOT_WATCHDOG, "The board is not a watchdog board."},
    {HRXERR_UNRECOGNISED_BOARD,
     "No such board: the kind is unknown, the number is above 9, or the board is not "
     "installed."},
    {HRXERR_INVALID_BASEADDR, "The board's base address is not valid."},
    {HRXERR_INVALID_IRQ, "The board's interrupt line is not valid."},
    {HRXERR_INVALID_DMACHAN, "The board's DMA channel is not valid."},
    {HRXERR_NO_DATA, "No data is there to read."},
    {HRXERR_STILL_ACQUIRING,
     "The analog inputs are still busy with a block acquisition, conversion or calibration."},
    {HRXERR_NO_DMA_AVAILABLE, "No DMA channel is free."},
    {HRXERR_DMA_IN_USE, "The DMA channel is in use."},
    {HRXERR_BUFFER_TOO_SMALL, "The data buffer is smaller than the data the call moves."},
    {HRXERR_INVALID_MODE_VALUE, "A mode, action or reserved value is not one the board takes."},
    {HRXERR_HARDWARE_MISSING, "The hardware the call needs is missing."},
    {HRXERR_UNSUPPORTED_OS, "The library does not run on this operating system."},
    {HRXERR_GETSERIALNO_FAILED, "The board driver refused the request for the serial number."},
    {HRXERR_FAILED_RELEASEBOARDID, "The board's base device could not be closed."},
    {HRX_INVALID_SERIALNO,
     "The discovery probe found no board, or no board with that serial "
     "number answered."},
    {HRXERR_UNRECOGNISED_DEVICECODE, "The device kind is not one HRXOpen knows (0 to 6)."},
    {HRXERR_UNRECOGNISED_PORTCODE,
     "The port code is not one the device kind has (ports A to C, counters 0 to 2, outputs 0 to "
     "3, relay groups A and C)."},
    {HRXERR_UNRECOGNISED_DEVICE,
     "The device does not open: the board lacks it, or another program holds it open."},
    {HRXERR_FAILEDCLOSE, "The device could not be closed."},
    {HRXERR_READPORT_FAILED,
     "The board driver refused or failed the read or conversion; its OS error says why."},
    {HRXERR_WRITEPORT_FAILED,
     "The board driver refused or failed the write; its OS error says why."},
    {HRXERR_INIT8255MODES_FAILED, "The board driver refused the 8255 configuration request."},
    {HRXERR_NTDRIVER_DEVICESOUTOFORDER, "The driver's devices are out of order."},
    {HRXERR_DEVICECODENOTFOUND, "The device code was not found."},
    {HRXERR_DEVICEOPEN, "The device is already open."},
    {HRXERR_INVALID8255MODE, "The 8255 mode is not valid."},
    {HRXERR_INVALIDIODIR, "The port direction is not valid."},
    {HRXERR_INVALID_BITNO,
     "The port has no bit with that number (0 to 7, or 0 to 15 on 16-bit "
     "ports)."},
    {HRXERR_INVALID_BITSET, "A bit can only be set to 1 or cleared to 0."},
    {HRXERR_WRITEBIT_FAILED,
     "The board driver refused or failed the bit write; its OS error says why."},
    {HRXERR_INVALID_PACERCLOCK,
     "The pacer period is not one the counters can make (1 to 1048575 ms)."},
    {HRXERR_NOPACERCLOCK, "The board has no pacer clock (a WDT board has no counters)."},
    {HRXERR_PACERCLOCKINUSE,
     "The counters did not open: the board has none, or another program holds them."},
    {HRXERR_INITPACER_FAILED, "The pacer clock could not be set up."},
    {HRXERR_STOPPACER_FAILED, "The pacer clock could not be stopped."},
    {HRXERR_ENABLEINTERUPT_FAILED, "The board driver refused to enable the pacer interrupt."},
    {HRXERR_INITCLOCK_FAILED,
     "The board driver refused or failed the counter command; its OS error says why."},
    {HRXERR_UNEXPECTED_CLOCKNO, "The clock number is not one the board has."},
    {HRXERR_UNSUPPORTED_BOARD, "The board does not support the operation."},
    {HRXERR_ADDPACER_FAILED,
     "The board driver refused or failed the pacer function or pacer block transfer."},
    {HRXERR_PACER_CLOCK_HANDLES_INUSE,
     "The pacer clock is already initialised on this board record: stop it first."},
    {HRXERR_PACER_NOT_INITIALISED,
     "The pacer clock or the acquired counter is not open: initialise or acquire it first."},
    {HRXERR_INVALID_INTERRUPT_INDEX, "The interrupt source is not one the board has."},
    {HRXERR_FAILED_ENABLE_INTERRUPT, "The interrupt could not be enabled."},
    {HRXERR_FAILED_ADD_ACTION,
     "The pacer function was not added: an unknown function word, or 16 are registered "
     "already."},
    {HRXERR_DISABLEINTERUPT_FAILED, "The board driver refused to disable the pacer interrupt."},
    {HRXERR_CANCELLED, "The transfer was cancelled: the pacer clock stopped before it ended."},
    {HRXERR_FAILED_PROGRAM_CNTRLCTRL, "The counter's control could not be programmed."},
    {HRXERR_INVALID_BYTECOUNT, "The byte count is 0 or not a multiple of the port's width."},
    {HRXERR_FAILED_MAP_BUFFER, "The driver could not map the buffer."},
    {HRXERR_FAILED_LOCK_BUFFER, "The driver could not lock the buffer in memory."},
    {HRXERR_FAILED_MAP_BUFFER_SYS, "The driver could not map the buffer into system space."},
    {HRXERR_INTERNAL_DRIVER_ERROR,
     "The board driver met an internal error, or failed a request the library did not send."},
    {HRXERR_FAILED_CREATE_OVERLAP_EVENT, "The device's completion event could not be created."},
    {HRXERR_FAILED_RESET_OVERLAP, "The device's completion event could not be reset."},
    {HRX_IO_PENDING, "The request is under way: HRXWait completes it."},
    {HRXERR_WAIT_FAILED, "The wait for the request's completion failed or timed out."},
    {HRXERR_ALLOCATE_FAILED, "The data buffer could not be allocated: too little memory."},
    {HRXERR_RELEASE_FAILED, "The data buffer could not be released."},
    {HRXERR_INVALID_IO_DIRECTION,
     "The port's direction does not allow it: a write to an input, or to an input bit."},
    {HRXERR_INIT_ISODIG_MODES_FAILED,
     "The board driver refused the isolated port configuration request."},
    {HRX_NOTIMPLEMENTED, "The operation is not implemented."},
    {HRXERR_INVALID_DEVICE_NUMBER, "The board has no device (unit) with that number."},
    {HRXERR_HANDLER_ABORTED, "The driver's handler was aborted."},
    {HRXERR_FAILED_CLEAR_HANDLER, "The driver's handler could not be cleared."},
    {HRXERR_UNSUPPORTED_8255_MODE, "The 8255 mode is not supported: the boards have mode 0."},
    {HRXERR_UNSUPPORTED_A_DIRECTION, "The direction of port A is not one the port takes."},
    {HRXERR_UNSUPPORTED_B_DIRECTION, "The direction of port B is not one the port takes."},
    {HRXERR_UNSUPPORTED_C_DIRECTION, "The direction of port C is not one the port takes."},
    {HRXERR_UNSUPPORTED_ISODIG_MODE, "The isolated port mode is not supported: only mode 0."},
    {HRXERR_BLOCKIO_NOT_SUPPORTED, "The device does not support block I/O."},
    {HRXERR_ILLEGAL_COMBINATION,
     "The option word combines options that exclude each other (bipolar and unipolar)."},
    {HRXERR_MISSING_OPTION, "The option word lacks a required option (bipolar or unipolar)."},
    {HRXERR_INITAOUTMODES_FAILED, "The board driver refused the analog output configuration."},
    {HRXERR_INVALID_CHANNEL_NUMBER,
     "The analog input has no such channel (0 to 15, or 0 to 7 differential)."},
    {HRXERR_INPUT_CONVERSION_TIMEOUT, "The conversion did not finish in time."},
    {HRXERR_FIFO_ERROR, "The board's sample FIFO reported an error."},
    {HRXERR_AUTOSEL_NOT_SUPPORTED, "A channel scan needs a sample period: it cannot run unpaced."},
    {HRXERR_INVALID_SAMPLE_FREQ,
     "The sample period is outside 5 to 16384 us or below the range's shortest period."},
    {HRXERR_READBLOCK_FAILED,
     "The board driver refused or failed the block acquisition; its OS error says why."},
    {HRXERR_PACER_CLOCK_HANDLE_INUSE,
     "Counter 2 is already acquired on this board record: release it first."},
    {HRXERR_FIFO_OVERFLOW, "The board's sample FIFO overflowed: samples were lost."},
    {HRXERR_AUTOCAL_NOT_SUPPORTED, "The board does not support auto-calibration."},
    {HRXERR_AUTOCAL_FAILED, "The board driver refused or failed the calibration request."},
    {HRXERR_INVALID_COUNTER_VALUE, "The counter value is not one the counter takes."},
    {HRXERR_INVALID_COUNTER_INPUT,
     "The counter's input selector is not one it takes (2 external, 6 held)."},
    {HRXERR_SETWDT_FAILED, "The board driver refused or failed the watchdog set request."},
    {HRXERR_READWDT_FAILED, "The board driver refused or failed the watchdog read request."},
    {HRXERR_WDTACCESS_TOOSOON,
     "Sets and reads of one watchdog record must be 2000 ms apart: wait and try again."},
    {HRXERR_ACCESS_WDT_FAILED, "The board driver refused or failed the watchdog operation."},
    {HRXERR_INVALID_WDT_OPERATION, "The watchdog operation is not one of 0 to 4."},
    {kRelayConfigurationFailed, "The board driver refused the relay configuration request."},
    {HRXWARN_OUTPUT_VALUES_CLIPPED, "Output values were clipped to the output's range."},
    {HRX_RUNNING, "The acquisition is running."},
    {HRX_FINISHED, "The acquisition has finished."},
    {HRX_IDLE, "No acquisition is running."},
    {HRX_OVERRUN, "The acquisition overran its buffer: samples were lost."},
    {HRXERR_PCI_BIOS_NOT_PRESENT, "No PCI BIOS is present."},
    {HRXERR_PCI_BOARD_NOT_FOUND,
     "No board matches: none of that kind and number or serial "
     "number, or the list has no board at that index."},
    {HRXERR_PCI_ISR_NOT_AVAIL, "The board's interrupt service is not available."},
    {HRXERR_PCI_ISR_FUNCTION_ACTIVE, "A pacer block transfer is already running on the device."},
    {HRXERR_PCI_INVALID_CLKSRC, "The clock source is not valid."},
    {HRXERR_PCI_INVALID_CLKTYPE, "The clock type is not valid."},
};

// Tells whether a code has a row. It does the same search as statusDescription but gives a bool
// and is constexpr, so the compiler can run it for the assertions below. It has to be defined
// before them, as a constant expression cannot call a function whose body has not been seen yet.
constexpr bool described(int32_t code) {
    // A plain walk from the first row, with no need for sorted rows. HRX_OK is found at the first
    // step, while a code without a row costs a full pass; during the build that cost is paid by
    // the compiler, not by the tool.
    for (const Row& row : kDescriptions)
        if (row.code == code) return true;
    // Reached once the rows have run out without a match. This is the result that makes the
    // static_assert fail for the status in question.
    return false;
}

// A status added to the list without its sentence stops the build here.
#define HRX_DESCRIBED(name, code) \
    static_assert(described(name), #name " has no sentence in kDescriptions");
// The list macro applies HRX_DESCRIBED to its entries, giving one static_assert per status. There
// is no semicolon here because the macro's own text ends with one. The assertion looks up the
// named constant, and the name also goes into the message: without its row, HRX_OK would stop the
// build with "HRX_OK has no sentence in kDescriptions". The check runs from the list to the table
// and not back, so it does not cover the row for 130, which could be deleted without an assertion
// failing.
HRX_STATUS_LIST(HRX_DESCRIBED)
#undef HRX_DESCRIBED

}  // namespace

// Searches the table at run time, so it accepts any number, including one that a driver returned
// and the list does not know. The caller gets a pointer to constant text that stays valid for the
// whole run and must not be freed. Test it for null before building a std::string from it or
// printing it.
const char* statusDescription(int32_t code) {
    // The first row with the code wins, so if two rows held the same code the later sentence would
    // never be shown. For 130 the walk passes the watchdog rows and stops at the relay
    // configuration row, although the status list has no name for that code.
    for (const Row& row : kDescriptions)
        if (row.code == code) return row.description;
    // Null, not an empty or general sentence, lets the caller tell an unknown code from a
    // described one and choose its own wording.
    return nullptr;
}

// Builds a new vector on each call, which the caller owns and may change without touching the
// table. Passing a code from it to statusDescription gives a sentence, never null, because both
// read the same rows.
std::vector<int32_t> describedCodes() {
    std::vector<int32_t> codes;
    // Takes the row count from the array's type, so one allocation holds all the codes. It
    // reserves and does not resize: a resize would put that many zeros in front of the codes
    // appended below.
    codes.reserve(std::size(kDescriptions));
    // Copies the codes in row order with no sorting and no removal of duplicates. The increasing
    // order promised in the header therefore rests on how the rows are arranged in the table.
    for (const Row& row : kDescriptions) codes.push_back(row.code);
    return codes;
}

}  // namespace hrx::tool
