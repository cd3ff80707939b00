/** @file hrxsim.h
 * @brief The control interface of the simulated boards: the board driver behind
 * libhrxdll32.so on POSIX systems, and inside the simulated-boards build of hrxdll32.dll.
 *
 * An application or a test uses it next to hrxdll32.h to choose the installed boards, drive
 * their inputs, read back their outputs and state, choose how requests complete, inject driver
 * faults, trace requests and run on a virtual clock. Usable from C99 and C++. The boards'
 * behaviour (what each request does, every status they answer) is in docs/simulator.md.
 *
 * Boards are named by kind and number ("PIO0", "ADC1"); devices by their device names, either
 * the full path the library opens (`"\\\\.\\PCIPIO0_550A"` in C source) or the short form
 * "PIO0_550A" (kind, board number, '_', the four device characters of @ref handles).
 *
 * Every function that returns int returns #HRXSIM_OK (0) or a negative `HRXSIM_ERR_` code
 * (@ref sim_results), and changes nothing when it fails; the few that return a count or a
 * length say so. All functions may be called from any thread.
 *
 * @par Whose boards
 * The first call of any function here, like the first device open, chooses the boards: those
 * of the simulator service (`hrx sim start`) when one is there, shared by every program of the
 * user, else the boards embedded in this process (@ref sim_service). Through the service every
 * function here acts on the shared boards.
 */
#ifndef HRXSIM_H
#define HRXSIM_H

#include <stddef.h>
#include <stdint.h>

/** @cond */
#if defined(_WIN32)
#define HRXSIM_EXPORT /* the DLL's export list names them */
#elif defined(__GNUC__)
#define HRXSIM_EXPORT __attribute__((visibility("default")))
#else
#define HRXSIM_EXPORT
#endif
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------------------------ */

/** @defgroup sim_results Simulator results
 * @brief What the simulator's control functions return.
 * @{ */
#define HRXSIM_OK 0 /**< Done. */
/** A null pointer, an unknown constant, a value out of range. */
#define HRXSIM_ERR_ARGUMENT (-1)
#define HRXSIM_ERR_NO_BOARD (-2)  /**< No such board installed (or not of the kind needed). */
#define HRXSIM_ERR_NO_DEVICE (-3) /**< No such device, or not of the kind the function needs. */
#define HRXSIM_ERR_EXISTS (-4)    /**< The board's kind and number, or its serial, are taken. */
#define HRXSIM_ERR_SYNTAX (-5)    /**< A board-set text that does not parse. */
/** Not possible now: advancing time in real time; a service that went away. */
#define HRXSIM_ERR_STATE (-6)
#define HRXSIM_ERR_TIMEOUT (-7) /**< hrxsim_wait_pending(): the time-out passed first. */
/** The simulator service is there but refuses this program or does not answer:
 * hrxsim_service_error() says why. */
#define HRXSIM_ERR_SERVICE (-8)
/** Through the service: another program holds a device of a board the call would remove
 * (hrxsim_holder() names it). */
#define HRXSIM_ERR_HELD (-9)
/** @} */

/* ---- Board set ---------------------------------------------------------------------------- */

/** @defgroup sim_boards Simulated board set
 * @brief Which boards are installed, with which identities.
 *
 * Through the simulator service the board set changes for every program: hrxsim_reset(),
 * hrxsim_set_boards() (which replaces every board) and hrxsim_remove_board() are refused with
 * #HRXSIM_ERR_HELD while another program holds a device of a board that would go, opens that
 * arrive while a change is under way wait for it, and every change of the board set, the clock
 * or the noise seed is written to the service's log with the program that made it.
 *
 * After loading, the default set is installed: PIO0, DIO0, ADC0, WDT0 and RLY0. A board's
 * identity is its serial number and board information word; unless given, they are
 * hrxsim_default_serial() and hrxsim_default_info(). The board-set text names a set in one
 * string: comma-separated boards, each a kind and a number with optional ":serial=N" and
 * ":info=N" (decimal or 0x hex), for example "PIO0,ADC0:serial=1234,RLY1"; "" or "none" for
 * no boards, "default" for the default set. Board numbers are 0 to 9; kinds and serial numbers
 * may not repeat.
 * @{ */

#define HRXSIM_PIO 17 /**< Board kind PIO, as HRXGetBoardId() takes it. */
#define HRXSIM_DIO 18 /**< Board kind DIO. */
#define HRXSIM_ADC 19 /**< Board kind ADC. */
#define HRXSIM_WDT 20 /**< Board kind WDT. */
#define HRXSIM_RLY 21 /**< Board kind RLY. */

#define HRXSIM_SET_DEFAULT 0 /**< PIO0, DIO0, ADC0, WDT0, RLY0 with their default identities. */
#define HRXSIM_SET_NONE 1    /**< No boards. */

/** @brief Puts the simulator back to its state after loading, with the chosen board set.
 *
 * Boards at power-up, no wires, signals 0 V, noise seed 0, no faults, natural completion,
 * trace off and empty, real time, and the next switch to virtual time starting at its origin
 * (#HRXSIM_TIME_ORIGIN_NS). Requests still pending on removed boards complete with
 * ERROR_DEVICE_NOT_CONNECTED (1167); handles still open on them get that error for every
 * request.
 * @param set #HRXSIM_SET_DEFAULT or #HRXSIM_SET_NONE.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for another `set`; through the service
 *   #HRXSIM_ERR_HELD while another program holds a device of any board.
 */
HRXSIM_EXPORT int hrxsim_reset(int set);

/** @brief Adds a board with its identity.
 * @param kind 17 to 21 (#HRXSIM_PIO to #HRXSIM_RLY).
 * @param number 0 to 9.
 * @param serial Its serial number (hrxsim_default_serial() for the usual one).
 * @param info Its board information word (hrxsim_default_info()).
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a bad kind or number; #HRXSIM_ERR_EXISTS when
 *   the kind and number or the serial number are installed already.
 */
HRXSIM_EXPORT int hrxsim_add_board(int kind, int number, uint32_t serial, uint32_t info);

/** @brief Removes a board, as if pulled from the machine.
 *
 * Its device names go; handles still open on them get ERROR_DEVICE_NOT_CONNECTED (1167) for
 * every request, and its pending requests complete so.
 * @param kind 17 to 21.
 * @param number The board's number.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a bad kind; #HRXSIM_ERR_HELD through the
 *   service while another program holds one of its devices; #HRXSIM_ERR_NO_BOARD when no such
 *   board is installed.
 */
HRXSIM_EXPORT int hrxsim_remove_board(int kind, int number);

/** @brief The serial number a board gets when none is given: type x 10000 + 100 + number
 * (board type 41 to 45: PIO0 is 410100).
 * @param kind 17 to 21.
 * @param number 0 to 9.
 * @return The serial number; 0 for a bad kind.
 */
HRXSIM_EXPORT uint32_t hrxsim_default_serial(int kind, int number);

/** @brief The board information word a board gets when none is given:
 * 0x00010000 | number << 8 | type.
 * @param kind 17 to 21.
 * @param number 0 to 9.
 * @return The word; 0 for a bad kind.
 */
HRXSIM_EXPORT uint32_t hrxsim_default_info(int kind, int number);

/** @brief Replaces the board set by the one a board-set text describes.
 *
 * On a syntax error nothing changes.
 * @param text The board-set text (@ref sim_boards).
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a null `text`; #HRXSIM_ERR_SYNTAX for a text
 *   that does not parse; #HRXSIM_ERR_EXISTS for a repeated board or serial number;
 *   #HRXSIM_ERR_HELD through the service while another program holds a device of any board.
 *
 * @par Example
 * @code
 * hrxsim_set_boards("PIO0,ADC0:serial=1234,RLY1");
 * @endcode
 */
HRXSIM_EXPORT int hrxsim_set_boards(const char* text);

/** @brief Checks a board-set text without applying it.
 * @param text The board-set text.
 * @param message Receives a message on failure (cut to `size` bytes with the terminator); may
 *   be null.
 * @param size The size of `message`.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a null `text`; #HRXSIM_ERR_SYNTAX or
 *   #HRXSIM_ERR_EXISTS, with the message written.
 */
HRXSIM_EXPORT int hrxsim_check_boards(const char* text, char* message, size_t size);

/** @brief Writes the installed set as a board-set text, every board with its serial and info.
 * @param text Receives the text, always terminated when `size` > 0; may be null.
 * @param size The size of `text`.
 * @return The length of the full text, as snprintf() does (larger than `size` - 1 when cut).
 */
HRXSIM_EXPORT int hrxsim_get_boards(char* text, size_t size);

/** @brief The number of installed boards.
 * @return The count (0 or more).
 */
HRXSIM_EXPORT int hrxsim_board_count(void);
/** @} */

/* ---- Inputs ------------------------------------------------------------------------------- */

/** @defgroup sim_inputs Simulated inputs
 * @brief Digital input lines, wires between ports, analog signals.
 * @{ */

/** @brief Sets the levels of a digital port's input lines.
 *
 * For an 8255 port, an isolated port or relay group C; bits beyond the port's width are
 * ignored. Lines are 0 at power-up. A read of an input bit gives its line (or what a wire
 * drives).
 * @param device The port's device name ("PIO0_550B").
 * @param lines One bit a line.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a null name; #HRXSIM_ERR_NO_DEVICE when no such
 *   device or not a digital port.
 */
HRXSIM_EXPORT int hrxsim_set_lines(const char* device, uint32_t lines);

/** @brief Wires two digital ports line for line (also across boards).
 *
 * Each port's input bits then see the other's output bits where the other drives them, and
 * their own lines elsewhere. A port has at most one wire; a new wire replaces the old.
 * @param deviceA One port's device name.
 * @param deviceB The other's.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a null name or a port wired to itself;
 *   #HRXSIM_ERR_NO_DEVICE when either is no digital port.
 */
HRXSIM_EXPORT int hrxsim_wire(const char* deviceA, const char* deviceB);

/** @brief Removes a port's wire, if it has one.
 * @param device The port's device name.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a null name; #HRXSIM_ERR_NO_DEVICE when no such
 *   digital port.
 */
HRXSIM_EXPORT int hrxsim_unwire(const char* device);

#define HRXSIM_SIGNAL_CONSTANT 0 /**< offset */
#define HRXSIM_SIGNAL_SINE 1     /**< offset + amplitude * sin(2 pi f t) */
/** offset + amplitude in the first half period, offset - amplitude in the second */
#define HRXSIM_SIGNAL_SQUARE 2
#define HRXSIM_SIGNAL_RAMP 3  /**< offset + amplitude * (2 frac(f t) - 1), rising */
#define HRXSIM_SIGNAL_NOISE 4 /**< offset + amplitude * u, u uniform in [-1, 1), reproducible */

/** @brief Sets the noise seed of every board.
 *
 * The seed is 0 after loading and after hrxsim_reset(). Noise is a function of the seed, the
 * board's serial number, the channel and the time: the same seed gives the same noise on every
 * run, another seed other noise.
 * @param seed Any value.
 * @return #HRXSIM_OK.
 */
HRXSIM_EXPORT int hrxsim_set_noise_seed(uint64_t seed);

/** @brief Sets the signal on one analog input of an ADC board.
 *
 * t is the simulator's time in seconds. Replaces a wire to that channel.
 * @param board The board ("ADC0").
 * @param channel 0 to 15.
 * @param shape #HRXSIM_SIGNAL_CONSTANT to #HRXSIM_SIGNAL_NOISE.
 * @param amplitude Volts.
 * @param offset Volts.
 * @param frequency Hz.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a bad channel, shape or null name;
 *   #HRXSIM_ERR_NO_BOARD when no such ADC board.
 *
 * @par Example
 * @code
 * hrxsim_set_signal("ADC0", 0, HRXSIM_SIGNAL_SINE, 2.0, 0.0, 50.0); // 2 V, 50 Hz
 * @endcode
 */
HRXSIM_EXPORT int hrxsim_set_signal(const char* board, int channel, int shape, double amplitude,
                                    double offset, double frequency);

/** @brief The signal on one analog input, as hrxsim_get_signal() reads it back. */
typedef struct HRXSIM_SIGNAL_STATE {
    int32_t shape;    /**< #HRXSIM_SIGNAL_CONSTANT to #HRXSIM_SIGNAL_NOISE. */
    int32_t wired;    /**< The channel carries a wired analog output's voltage (the rest is 0). */
    double amplitude; /**< Volts. */
    double offset;    /**< Volts. */
    double frequency; /**< Hz. */
} HRXSIM_SIGNAL_STATE;

/** @brief Reads back the signal on an analog input.
 *
 * As hrxsim_set_signal() or hrxsim_wire_analog() last set it (a constant 0 V at power-up).
 * @param board The board ("ADC0").
 * @param channel 0 to 15.
 * @param state Receives the signal.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a bad channel or a null pointer;
 *   #HRXSIM_ERR_NO_BOARD when no such ADC board.
 */
HRXSIM_EXPORT int hrxsim_get_signal(const char* board, int channel, HRXSIM_SIGNAL_STATE* state);

/** @brief Wires an analog output to an analog input: the channel then carries the output's
 * voltage.
 * @param output The output's device name ("ADC0_AO01").
 * @param board The ADC board of the input ("ADC0").
 * @param channel 0 to 15.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a bad channel or a null name;
 *   #HRXSIM_ERR_NO_DEVICE when `output` is no analog output; #HRXSIM_ERR_NO_BOARD when no such
 *   ADC board.
 */
HRXSIM_EXPORT int hrxsim_wire_analog(const char* output, const char* board, int channel);

/** @brief The voltage on a channel at a given time, and the sample a conversion of it gives.
 * @param board The ADC board.
 * @param channel 0 to 15, or 0 to 7 when `differential`.
 * @param range The range code, 0 to 3.
 * @param differential Nonzero for the 8-channel reading (channel c against channel c + 8).
 * @param time_ns The simulator's time in nanoseconds.
 * @param volts Receives the voltage; may be null.
 * @param sample Receives the sample code; may be null.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a bad channel or range; #HRXSIM_ERR_NO_BOARD
 *   when no such ADC board.
 */
HRXSIM_EXPORT int hrxsim_channel_sample(const char* board, int channel, int range, int differential,
                                        uint64_t time_ns, double* volts, int16_t* sample);
/** @} */

/* ---- Outputs and state -------------------------------------------------------------------- */

/** @defgroup sim_state Simulated outputs and state
 * @brief Read back what the library did to the boards.
 *
 * Each function fills a state record; it returns #HRXSIM_ERR_ARGUMENT for a null record or
 * name, and #HRXSIM_ERR_NO_BOARD or #HRXSIM_ERR_NO_DEVICE when the board or device does not
 * exist or is not of the kind needed.
 * @{ */

/** @brief The state of a digital port. */
typedef struct HRXSIM_PORT_STATE {
    uint32_t width;    /**< 8 or 16. */
    uint32_t outputs;  /**< Mask of the bits that are outputs. */
    uint32_t latch;    /**< Output latch, as last written. */
    uint32_t lines;    /**< Line levels set with hrxsim_set_lines(). */
    uint32_t value;    /**< What a read of the port gives now. */
    int32_t direction; /**< The port's configuration code (docs/simulator.md); -1 power-up. */
    int32_t inverted;  /**< Isolated port in inverted logic. */
    uint32_t writes;   /**< Accepted writes and bit writes since power-up. */
} HRXSIM_PORT_STATE;

/** @brief Reads the state of a digital port: an 8255 port, an isolated port or a relay group
 * (group A: the relays).
 * @param device The port's device name ("RLY0_RL0A").
 * @param state Receives the state.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT; #HRXSIM_ERR_NO_DEVICE.
 */
HRXSIM_EXPORT int hrxsim_get_port(const char* device, HRXSIM_PORT_STATE* state);

/** @brief The state of an analog output. */
typedef struct HRXSIM_AOUT_STATE {
    uint16_t code;    /**< Last code written. */
    uint16_t options; /**< The output's option word (bit 0 bipolar, bit 1 unipolar). */
    double volts;     /**< The output voltage. */
    uint32_t writes;  /**< Writes since power-up. */
} HRXSIM_AOUT_STATE;

/** @brief Reads the state of an analog output.
 * @param output The output's device name ("ADC0_AO00").
 * @param state Receives the state.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT; #HRXSIM_ERR_NO_DEVICE.
 */
HRXSIM_EXPORT int hrxsim_get_aout(const char* output, HRXSIM_AOUT_STATE* state);

/** @brief The state of one 8254 counter. */
typedef struct HRXSIM_COUNTER_STATE {
    int32_t programmed; /**< A command was accepted since power-up. */
    uint8_t control;    /**< Last control byte. */
    uint8_t input;      /**< Last input selector. */
    uint16_t count;     /**< Last count. */
    int32_t mode;       /**< 8254 mode from the control byte (0 to 5). */
    uint32_t divisor;   /**< Mode 2: the division (count, 0 read as 65536); otherwise 0. */
    uint32_t commands;  /**< Accepted commands since power-up. */
} HRXSIM_COUNTER_STATE;

/** @brief Reads the state of counter 0, 1 or 2 of a board.
 * @param device The counter's device name ("PIO0_5401").
 * @param state Receives the state.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT; #HRXSIM_ERR_NO_DEVICE.
 */
HRXSIM_EXPORT int hrxsim_get_counter(const char* device, HRXSIM_COUNTER_STATE* state);

/** @defgroup sim_pacer_words Pacer function words and block I/O action codes
 * @brief What the simulated boards do on each pacer tick for HRXAddPacerFunction() and
 * HRXAddPacerBlockIo() (docs/simulator.md).
 * @{ */
/** Removes the registered functions; value back: how many were removed. */
#define HRXSIM_PACER_CLEAR_FUNCTIONS 0u
#define HRXSIM_PACER_READ_TICKS 1u    /**< Value back: ticks since the interrupt was enabled. */
#define HRXSIM_PACER_COUNT_ON_PORT 2u /**< Each tick writes the tick count to port `value`. */
/** Each tick toggles bit `value & 0xFF` of port `value >> 8`. */
#define HRXSIM_PACER_TOGGLE_BIT 3u
#define HRXSIM_BLOCKIO_READ 1u  /**< Block I/O action: each tick reads the port into the buffer. */
#define HRXSIM_BLOCKIO_WRITE 2u /**< Block I/O action: each tick writes the buffer to the port. */
/** @} */

/** @brief The state of a board's pacer clock. */
typedef struct HRXSIM_PACER_STATE {
    int32_t enabled;    /**< The pacer interrupt is enabled. */
    uint32_t source;    /**< The source word it was enabled with. */
    uint64_t period_ns; /**< Pacer period from counters 0 and 1; 0 when they make no clock. */
    uint64_t ticks;     /**< Pacer ticks since the interrupt was enabled. */
} HRXSIM_PACER_STATE;

/** @brief Reads the state of a board's pacer clock.
 * @param board The board ("PIO0").
 * @param state Receives the state.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT; #HRXSIM_ERR_NO_BOARD; #HRXSIM_ERR_NO_DEVICE on a
 *   board without counters.
 */
HRXSIM_EXPORT int hrxsim_get_pacer(const char* board, HRXSIM_PACER_STATE* state);

/** @brief Starts the pacer clock at a period given in cycles of the 4 MHz clock.
 *
 * As HRXStartPacer() does for whole milliseconds: counter 1 as a one-stage rate generator, then
 * the interrupt's enable request with the board's source word. For periods the library cannot
 * ask for.
 * @param board The board ("PIO0").
 * @param counts 40 to 65535: 10 us to 16.38 ms.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for `counts` out of range or a refused command;
 *   #HRXSIM_ERR_NO_BOARD; #HRXSIM_ERR_NO_DEVICE on a board without counters.
 */
HRXSIM_EXPORT int hrxsim_start_pacer(const char* board, uint32_t counts);

/** @brief How late the board's last pacer ticks ran.
 *
 * For each of the last `count` ticks (the simulator keeps 4096, from the latest enable on),
 * oldest first, the simulator time at which the tick was carried out minus the time it was
 * due, in nanoseconds (0 in virtual time).
 * @param board The board.
 * @param lateness_ns Receives up to `count` values.
 * @param count The room in `lateness_ns`, 0 or more.
 * @return How many were written; #HRXSIM_ERR_ARGUMENT, #HRXSIM_ERR_NO_BOARD or
 *   #HRXSIM_ERR_NO_DEVICE (a board without counters).
 */
HRXSIM_EXPORT int hrxsim_pacer_lateness(const char* board, int64_t* lateness_ns, int count);

/** @brief The state of a board's watchdog. */
typedef struct HRXSIM_WATCHDOG_STATE {
    int32_t enabled;       /**< Armed and counting. */
    int32_t tripped;       /**< Tripped since last cleared. */
    uint32_t timeout_ms;   /**< The time it allows between refreshes. */
    uint32_t time_left_ms; /**< Until it trips; 0 when not enabled. */
    uint32_t warning_ms;   /**< Warning threshold; 0 none. */
    uint32_t trips;        /**< Times it tripped since power-up. */
} HRXSIM_WATCHDOG_STATE;

/** @brief Reads the state of a WDT board's watchdog, at the simulator's present time.
 * @param board The board ("WDT0").
 * @param state Receives the state.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT; #HRXSIM_ERR_NO_BOARD; #HRXSIM_ERR_NO_DEVICE on a
 *   board that is no WDT board.
 */
HRXSIM_EXPORT int hrxsim_get_watchdog(const char* board, HRXSIM_WATCHDOG_STATE* state);

/** @brief The calibration figures an ADC board's auto-calibration reports for a range code.
 *
 * `offset` in tenths of a count, `gain` as 327680 times the gain (HRXAutoCalAin() divides both
 * by 10).
 * @param board The ADC board.
 * @param range The range code, 0 to 3.
 * @param offset Receives the offset; may be null.
 * @param gain Receives the gain figure; may be null.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a bad range; #HRXSIM_ERR_NO_BOARD.
 */
HRXSIM_EXPORT int hrxsim_get_calibration(const char* board, int range, int32_t* offset,
                                         uint32_t* gain);
/** @} */

/* ---- Completion --------------------------------------------------------------------------- */

/** @defgroup sim_completion Simulated completion
 * @brief How the simulated driver completes requests: at once, pending, or as a board does.
 *
 * By nature (#HRXSIM_COMPLETE_NATURAL) port I/O, configuration, counter commands, interrupt
 * requests, discovery, the serial number and the watchdog complete at once; conversions,
 * calibration and block acquisition go pending and complete from the simulator's thread after
 * their simulated time. Forcing #HRXSIM_COMPLETE_PENDING is how a program tests its handling
 * of #HRX_IO_PENDING and HRXWait().
 * @{ */

/** @name Request kinds
 * For completion modes, faults and the trace. @{ */
#define HRXSIM_REQ_ANY (-1)         /**< Every kind. */
#define HRXSIM_REQ_SERIAL 0         /**< Serial number. */
#define HRXSIM_REQ_PORT_READ 1      /**< Port read (not a conversion). */
#define HRXSIM_REQ_PORT_WRITE 2     /**< Port write, analog outputs included. */
#define HRXSIM_REQ_BIT_WRITE 3      /**< Bit write. */
#define HRXSIM_REQ_CONFIGURE 4      /**< The four configuration requests. */
#define HRXSIM_REQ_COUNTER 5        /**< Counter command. */
#define HRXSIM_REQ_INTERRUPT 6      /**< Pacer interrupt enable and disable. */
#define HRXSIM_REQ_PACER_FUNCTION 7 /**< Add pacer function. */
#define HRXSIM_REQ_PACER_BLOCKIO 8  /**< Add pacer block I/O. */
#define HRXSIM_REQ_CONVERSION 9     /**< Single conversion (a read on the analog input group). */
#define HRXSIM_REQ_CALIBRATION 10   /**< Auto-calibration. */
#define HRXSIM_REQ_BLOCK_AIN 11     /**< Block acquisition. */
#define HRXSIM_REQ_WATCHDOG 12      /**< Watchdog operation. */
#define HRXSIM_REQ_WDT_SET 13       /**< Watchdog set block. */
#define HRXSIM_REQ_WDT_READ 14      /**< Watchdog read block. */
#define HRXSIM_REQ_DISCOVERY 15     /**< Find and enumerate. */
#define HRXSIM_REQ_OTHER 16         /**< Unknown control codes. */
#define HRXSIM_REQ_KINDS 17         /**< The number of request kinds. */
/** @} */

#define HRXSIM_COMPLETE_NATURAL 0 /**< As the board does: port I/O at once, conversions later. */
#define HRXSIM_COMPLETE_AT_ONCE 1 /**< Within DeviceIoControl. */
#define HRXSIM_COMPLETE_PENDING 2 /**< ERROR_IO_PENDING, completed `delay_ns` later. */

/** @brief Chooses how requests of a kind complete from now on.
 *
 * A pending synchronous request blocks its caller until it completes: in virtual time, another
 * thread has to advance the clock. Pacer block I/O stays pending until its transfer ends,
 * whatever is chosen.
 * @param kind A request kind (#HRXSIM_REQ_SERIAL to #HRXSIM_REQ_OTHER), or #HRXSIM_REQ_ANY.
 * @param how #HRXSIM_COMPLETE_NATURAL, #HRXSIM_COMPLETE_AT_ONCE or #HRXSIM_COMPLETE_PENDING.
 * @param delay_ns For #HRXSIM_COMPLETE_PENDING: the simulator time to completion.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for an unknown kind or mode.
 *
 * @par Example
 * @code
 * hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 1000000); // 1 ms
 * status = HRXWritePort(&port, 0x5A);      // HRX_IO_PENDING
 * status = HRXWait(&port, HRX_WAIT_INFINITE);
 * @endcode
 */
HRXSIM_EXPORT int hrxsim_set_completion(int kind, int how, uint64_t delay_ns);

/** @brief The number of requests accepted and not yet completed.
 * @return The count.
 */
HRXSIM_EXPORT int hrxsim_pending_count(void);

/** @brief Waits until at least `count` requests are pending, without advancing virtual time.
 *
 * For a test thread that advances virtual time while another thread is blocked in the
 * library.
 * @param count The number of pending requests to wait for.
 * @param timeout_ms The longest wait, in real milliseconds.
 * @return #HRXSIM_OK; #HRXSIM_ERR_TIMEOUT when the time-out passed first.
 */
HRXSIM_EXPORT int hrxsim_wait_pending(int count, uint32_t timeout_ms);
/** @} */

/* ---- Faults ------------------------------------------------------------------------------- */

/** @defgroup sim_faults Simulated faults
 * @brief Make the driver refuse requests, answer them with a status word of one's choice, or
 * fail them after accepting them.
 * @{ */
#define HRXSIM_FAULT_REFUSE 0 /**< DeviceIoControl fails with OS error `value`. */
#define HRXSIM_FAULT_STATUS 1 /**< Completes at once, the reply's status word set to `value`. */
/** Goes pending, then completes with OS error `value` and no reply. */
#define HRXSIM_FAULT_FAIL 2

/** @brief Makes the next requests of a kind fail or answer as an action says, before the board
 * looks at them.
 *
 * Faults are matched in the order they were injected; each serves `count` requests. A request
 * failed with #HRXSIM_FAULT_FAIL goes pending (DeviceIoControl reports ERROR_IO_PENDING) and
 * completes with the error: at once, before the call returns, or `delay_ns` later when its
 * kind's completion mode is #HRXSIM_COMPLETE_PENDING.
 * @param kind A request kind, or #HRXSIM_REQ_ANY.
 * @param device A device name, or null for every device.
 * @param action #HRXSIM_FAULT_REFUSE, #HRXSIM_FAULT_STATUS or #HRXSIM_FAULT_FAIL.
 * @param value The OS error to refuse or fail with (not 0), or the status word to answer.
 * @param count How many requests, 1 or more.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for an unknown kind or action, `count` 0 or a
 *   refusal or failure with error 0; #HRXSIM_ERR_NO_DEVICE for a name that names no device.
 *
 * @par Example
 * @code
 * // The next port read on PIO0's port A is refused as a device that went away would be.
 * hrxsim_inject_fault(HRXSIM_REQ_PORT_READ, "PIO0_550A", HRXSIM_FAULT_REFUSE, 1167, 1);
 * @endcode
 */
HRXSIM_EXPORT int hrxsim_inject_fault(int kind, const char* device, int action, uint32_t value,
                                      uint32_t count);

/** @brief Removes every fault not yet used up.
 * @return #HRXSIM_OK.
 */
HRXSIM_EXPORT int hrxsim_clear_faults(void);
/** @} */

/* ---- Trace -------------------------------------------------------------------------------- */

/** @defgroup sim_trace Simulated request trace
 * @brief A record of every request the driver received and how it answered.
 *
 * Through the simulator service each program has a trace of its own: these functions switch,
 * read and clear the trace of the requests this program sends, which ends with the program.
 * The service's own trace of every program's requests is its front panel's.
 * @{ */
#define HRXSIM_OUTCOME_DONE 0    /**< Completed at once. */
#define HRXSIM_OUTCOME_PENDING 1 /**< Went pending (`completed` says whether it has since). */
#define HRXSIM_OUTCOME_REFUSED 2 /**< Refused with `error`. */

/** @brief One request in the trace. */
typedef struct HRXSIM_TRACE_ENTRY {
    uint64_t sequence;     /**< 1 for the first request since the simulator was loaded. */
    uint64_t time_ns;      /**< Simulator time when the request arrived. */
    char device[20];       /**< Short device name, e.g. "PIO0_550A". */
    uint32_t code;         /**< Control code. */
    int32_t kind;          /**< `HRXSIM_REQ_` kind. */
    uint32_t in_size;      /**< Request bytes. */
    uint8_t in[32];        /**< The first of them. */
    uint32_t out_size;     /**< Reply area the caller gave. */
    int32_t outcome;       /**< `HRXSIM_OUTCOME_` value. */
    uint32_t error;        /**< Refusal's or completion's OS error. */
    int32_t completed;     /**< The reply was delivered. */
    uint64_t completed_ns; /**< When. */
    uint32_t reply_size;   /**< Reply bytes delivered. */
    uint8_t reply[16];     /**< The first of them. */
} HRXSIM_TRACE_ENTRY;

/** @brief Switches the trace on or off; it keeps the last 65536 requests.
 * @param on Nonzero for on.
 * @return #HRXSIM_OK.
 */
HRXSIM_EXPORT int hrxsim_trace(int on);
/** @brief Whether the trace is on.
 * @return 1 while the trace is on, else 0.
 */
HRXSIM_EXPORT int hrxsim_trace_is_on(void);
/** @brief Empties the trace.
 * @return #HRXSIM_OK.
 */
HRXSIM_EXPORT int hrxsim_trace_clear(void);
/** @brief The number of entries kept.
 * @return The count.
 */
HRXSIM_EXPORT int hrxsim_trace_count(void);
/** @brief Reads one trace entry.
 * @param index 0 is the oldest kept.
 * @param entry Receives the entry.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for a null pointer or an index past the last.
 */
HRXSIM_EXPORT int hrxsim_trace_entry(int index, HRXSIM_TRACE_ENTRY* entry);
/** @brief One trace entry as one line of text.
 * @param index 0 is the oldest kept.
 * @param text Receives the line, terminated when `size` > 0; may be null.
 * @param size The size of `text`.
 * @return The line's full length as snprintf() does; #HRXSIM_ERR_ARGUMENT for an index past
 *   the last.
 */
HRXSIM_EXPORT int hrxsim_trace_text(int index, char* text, size_t size);
/** @} */

/* ---- Time --------------------------------------------------------------------------------- */

/** @defgroup sim_time Simulated time
 * @brief Real time, or a virtual clock that moves only when told, so that tests never sleep.
 *
 * In real time the simulator follows the monotonic clock. In virtual time the clock moves only
 * by hrxsim_advance_ns() (and, in #HRXSIM_TIME_VIRTUAL_AUTO, when a caller waits for one of the
 * simulator's pending requests), carrying out in order everything scheduled on the way:
 * completions, samples, pacer ticks, watchdog trips. In virtual time the library's millisecond
 * clock (the watchdog spacing) follows the simulator's.
 * @{ */
#define HRXSIM_TIME_REAL 0    /**< The simulator follows the monotonic clock. */
#define HRXSIM_TIME_VIRTUAL 1 /**< Time moves only by hrxsim_advance_ns(). */
/** Also when a caller waits for one of the simulator's pending requests: to that request's
 * completion. */
#define HRXSIM_TIME_VIRTUAL_AUTO 2
/** Where virtual time starts when it is chosen before any request has reached the boards since
 * loading (or since hrxsim_reset()): a fixed time, so that a program that does the same gets
 * the same samples, noise and trace on every run. */
#define HRXSIM_TIME_ORIGIN_NS 0

/** @brief Chooses the clock.
 *
 * In virtual time the platform's clock (the library's millisecond clock) follows the
 * simulator's; back in real time it runs on from where it was. Virtual time starts at
 * #HRXSIM_TIME_ORIGIN_NS when nothing has seen the time yet; once a request has reached the
 * boards, or virtual time has run, time never goes back: virtual time then starts where real
 * time was.
 * @param mode #HRXSIM_TIME_REAL, #HRXSIM_TIME_VIRTUAL or #HRXSIM_TIME_VIRTUAL_AUTO.
 * @return #HRXSIM_OK; #HRXSIM_ERR_ARGUMENT for another mode.
 */
HRXSIM_EXPORT int hrxsim_use_virtual_time(int mode);

/** @brief Tells the clock the boards run on now (through the service, the service's, whoever
 * chose it).
 * @return #HRXSIM_TIME_REAL, #HRXSIM_TIME_VIRTUAL or #HRXSIM_TIME_VIRTUAL_AUTO.
 */
HRXSIM_EXPORT int hrxsim_time_mode(void);

/** @brief Advances virtual time, carrying out in order everything scheduled up to the new time.
 * @param ns Nanoseconds.
 * @return #HRXSIM_OK; #HRXSIM_ERR_STATE in real time; #HRXSIM_ERR_ARGUMENT, with the clock
 * unmoved, when the new time would not be below UINT64_MAX ns (the clock's range, about 584
 * years from its origin).
 *
 * @par Example
 * @code
 * hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
 * HRXStartPacer(&board, 10);
 * hrxsim_advance_ns(1000000000);   // one second: 100 ticks, at once
 * @endcode
 */
HRXSIM_EXPORT int hrxsim_advance_ns(uint64_t ns);

/** @brief hrxsim_advance_ns() in microseconds.
 * @param us Microseconds.
 * @return #HRXSIM_OK; #HRXSIM_ERR_STATE in real time; #HRXSIM_ERR_ARGUMENT when `us` x 1000
 *   does not fit 64 bits, or as hrxsim_advance_ns() past the clock's range.
 */
HRXSIM_EXPORT int hrxsim_advance_us(uint64_t us);

/** @brief The simulator's time.
 * @return Nanoseconds from 0 when it was loaded; in real time it follows the monotonic clock.
 */
HRXSIM_EXPORT uint64_t hrxsim_now_ns(void);
/** @} */

/* ---- Whose boards ------------------------------------------------------------------------- */

/** @defgroup sim_service The simulator service
 * @brief The boards of the service, shared by every program of the user, or this process's own.
 *
 * The first call of any function of hrxsim.h, like the first device open, chooses: the service
 * when one is there at $HRXSIM_SERVICE, $XDG_RUNTIME_DIR/hrxsim/service.sock or
 * /tmp/hrxsim-UID/service.sock (HRXSIM_SERVICE=none: never), else the boards embedded in this
 * process. A service is there when its socket takes connections, or when it holds the lock
 * file beside the socket (SOCKET.lock, which holds its pid); a socket nobody listens on, with
 * no service holding the lock, is stale and means none.
 *
 * A program never falls back to boards of its own while a service is there. When the service
 * refuses it (it serves 256 clients already, it is another user's, it speaks another protocol
 * version or pointer width, it is stopping) or does not answer within 2 s, every device open
 * fails (HRXGetBoardId() with #HRXERR_UNRECOGNISED_BOARD, HRXOpen() with
 * #HRXERR_UNRECOGNISED_DEVICE; the driver refuses the open with ERROR_DEVICE_NOT_CONNECTED,
 * 1167), every function here returns #HRXSIM_ERR_SERVICE, and hrxsim_service_error() gives the
 * reason; each later open or control asks the service again, at most once a second. Through
 * the service every function here acts on the shared boards; one the service cannot take
 * because it went away gives #HRXSIM_ERR_STATE. docs/simulator.md tells the rest.
 * @{ */

/** @brief Tells whose boards this program uses.
 * @param socket Receives the service's socket path (cut to `size` bytes with the terminator);
 *   empty for the embedded boards; may be null.
 * @param size The size of `socket`.
 * @return 1 for the service's boards (also while it cannot be used), 0 for the boards embedded
 *   in this process.
 */
HRXSIM_EXPORT int hrxsim_service(char* socket, size_t size);

/** @brief Tells why the boards cannot be used now.
 *
 * Looks for the service again first when the program has no connection to it.
 * @param text Receives one line of text, for example "the simulator service at PATH refused:
 *   256 clients already (service pid 4242)" or "... does not answer within 2000 ms (service pid
 *   4242)";
 *   "" while the boards can be used (cut to `size` bytes with the terminator); may be null.
 * @param size The size of `text`.
 * @return #HRXSIM_OK while the boards can be used (the embedded boards always can);
 *   #HRXSIM_ERR_SERVICE when the service is there but refuses this program or does not answer;
 *   #HRXSIM_ERR_STATE when the service this program used went away.
 */
HRXSIM_EXPORT int hrxsim_service_error(char* text, size_t size);

/** @brief Names who holds a board or a device open, for a message when an open or an
 * identification fails with a sharing violation.
 * @param name A board ("PIO0": any of its devices) or a device ("PIO0_550B").
 * @param text Receives the holders (cut to `size` bytes with the terminator; may be null):
 *   through the service the programs that have it open, each by its name and process id,
 *   separated by ", " ("hrx[4242], python3[77]"); on the embedded boards "this program".
 * @param size The size of `text`.
 * @return 1 when someone holds it, 0 when nobody does; #HRXSIM_ERR_ARGUMENT for a null
 *   `name`; #HRXSIM_ERR_NO_BOARD or #HRXSIM_ERR_NO_DEVICE when it is not installed.
 */
HRXSIM_EXPORT int hrxsim_holder(const char* name, char* text, size_t size);
/** @} */

#ifdef __cplusplus
}
#endif

#endif
