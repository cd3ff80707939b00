/* hrxsim.h: the control interface of the simulated boards, the board driver behind
 * libhrxdll32.so on POSIX systems. An application or a test uses it next to hrxdll32.h to choose
 * the installed boards, drive their inputs, read back their outputs and state, choose how
 * requests complete, inject driver faults, trace requests and run on a virtual clock. Usable
 * from C99 and C++. docs/simulator.md describes the boards' behaviour.
 *
 * Boards are named by kind and number ("PIO0", "ADC1"); devices by their device names, either
 * the full path the library opens ("\\\\.\\PCIPIO0_550A" in C source) or the short form
 * "PIO0_550A" (kind, board number, '_', the four device characters).
 *
 * Every function that returns int returns HRXSIM_OK (0) or a negative HRXSIM_ERR_ code, and
 * changes nothing when it fails. All functions may be called from any thread. */
#ifndef HRXSIM_H
#define HRXSIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define HRXSIM_EXPORT /* the DLL's export list names them */
#elif defined(__GNUC__)
#define HRXSIM_EXPORT __attribute__((visibility("default")))
#else
#define HRXSIM_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------------------------ */
#define HRXSIM_OK 0
#define HRXSIM_ERR_ARGUMENT (-1)  /* null pointer, unknown constant, value out of range */
#define HRXSIM_ERR_NO_BOARD (-2)  /* no such board installed */
#define HRXSIM_ERR_NO_DEVICE (-3) /* no such device, or not of the kind the function needs */
#define HRXSIM_ERR_EXISTS (-4)    /* board kind and number, or serial number, already taken */
#define HRXSIM_ERR_SYNTAX (-5)    /* board-set text that does not parse */
#define HRXSIM_ERR_STATE (-6)     /* not possible now (e.g. advancing time in real time) */
#define HRXSIM_ERR_TIMEOUT (-7)   /* hrxsim_wait_pending: the time-out passed first */

/* ---- Board set ---------------------------------------------------------------------------- */
/* Board kinds: the numbers HRXGetBoardId takes. */
#define HRXSIM_PIO 17
#define HRXSIM_DIO 18
#define HRXSIM_ADC 19
#define HRXSIM_WDT 20
#define HRXSIM_RLY 21

#define HRXSIM_SET_DEFAULT 0 /* PIO0, DIO0, ADC0, WDT0, RLY0 with their default identities */
#define HRXSIM_SET_NONE 1    /* no boards */

/* Puts the simulator back to its state after loading, with the chosen board set: boards at
 * power-up, no wires, signals 0 V, noise seed 0, no faults, natural completion, trace off and
 * empty, real time, and the next switch to virtual time starting at its origin (below).
 * Requests still pending on removed boards complete with ERROR_DEVICE_NOT_CONNECTED. */
HRXSIM_EXPORT int hrxsim_reset(int set);
/* Adds board `number` (0 to 9) of `kind` with its serial number and board information word. */
HRXSIM_EXPORT int hrxsim_add_board(int kind, int number, uint32_t serial, uint32_t info);
/* Removes a board: its device names go; handles still open on them get
 * ERROR_DEVICE_NOT_CONNECTED (1167) for every request, and its pending requests complete so. */
HRXSIM_EXPORT int hrxsim_remove_board(int kind, int number);
/* The identity a board gets when none is given: serial type * 10000 + 100 + number (type 41 to
 * 45: PIO0 is 410100), information word 0x00010000 | number << 8 | type. */
HRXSIM_EXPORT uint32_t hrxsim_default_serial(int kind, int number);
HRXSIM_EXPORT uint32_t hrxsim_default_info(int kind, int number);
/* Replaces the board set by the one the text describes: comma-separated boards, each a kind
 * and a number with optional ":serial=N" and ":info=N" (decimal or 0x hex), for example
 * "PIO0,ADC0:serial=1234,RLY1"; "" or "none" for no boards, "default" for the default set.
 * On a syntax error nothing changes. */
HRXSIM_EXPORT int hrxsim_set_boards(const char* text);
/* Checks a board-set text without applying it. On HRXSIM_ERR_SYNTAX (or HRXSIM_ERR_EXISTS
 * for a repeated board or serial) writes a message into `message` (may be null). */
HRXSIM_EXPORT int hrxsim_check_boards(const char* text, char* message, size_t size);
/* Writes the installed set in the text form (every board with its serial and info), always
 * terminated when size > 0; returns the length of the full text, as snprintf does. */
HRXSIM_EXPORT int hrxsim_get_boards(char* text, size_t size);
HRXSIM_EXPORT int hrxsim_board_count(void);

/* ---- Inputs ------------------------------------------------------------------------------- */
/* Sets the levels of a digital port's input lines (8255 port, isolated port, relay group C);
 * bits beyond the port's width are ignored. Lines are 0 at power-up. */
HRXSIM_EXPORT int hrxsim_set_lines(const char* device, uint32_t lines);
/* Wires two digital ports line for line (also across boards): each port's input bits see the
 * other's output bits where the other drives them, and their own lines elsewhere. A port has
 * at most one wire; a new wire replaces the old. */
HRXSIM_EXPORT int hrxsim_wire(const char* deviceA, const char* deviceB);
HRXSIM_EXPORT int hrxsim_unwire(const char* device);

#define HRXSIM_SIGNAL_CONSTANT 0 /* offset */
#define HRXSIM_SIGNAL_SINE 1     /* offset + amplitude * sin(2 pi f t) */
#define HRXSIM_SIGNAL_SQUARE 2   /* offset + amplitude in the first half period, - in the second */
#define HRXSIM_SIGNAL_RAMP 3     /* offset + amplitude * (2 frac(f t) - 1), rising */
#define HRXSIM_SIGNAL_NOISE 4    /* offset + amplitude * u, u uniform in [-1, 1), reproducible */
/* The noise seed of every board, 0 after loading and after hrxsim_reset. Noise is a function of
 * the seed, the board's serial number, the channel and the time: the same seed gives the same
 * noise on every run, another seed other noise. */
HRXSIM_EXPORT int hrxsim_set_noise_seed(uint64_t seed);
/* Sets the signal in volts on analog input `channel` (0 to 15) of an ADC board ("ADC0"); t is
 * the simulator's time in seconds. Replaces a wire to that channel. */
HRXSIM_EXPORT int hrxsim_set_signal(const char* board, int channel, int shape, double amplitude,
                                    double offset, double frequency);
typedef struct HRXSIM_SIGNAL_STATE {
    int32_t shape;    /* HRXSIM_SIGNAL_ */
    int32_t wired;    /* the channel carries a wired analog output's voltage (the rest is 0) */
    double amplitude; /* volts */
    double offset;    /* volts */
    double frequency; /* Hz */
} HRXSIM_SIGNAL_STATE;
/* The signal on analog input `channel` of an ADC board, as hrxsim_set_signal or
 * hrxsim_wire_analog last set it (a constant 0 V at power-up). */
HRXSIM_EXPORT int hrxsim_get_signal(const char* board, int channel, HRXSIM_SIGNAL_STATE* state);
/* Wires an analog output ("ADC0_AO01") to analog input `channel` of an ADC board: the channel
 * then carries the output's voltage. */
HRXSIM_EXPORT int hrxsim_wire_analog(const char* output, const char* board, int channel);
/* The voltage on a channel at simulator time `time_ns`, and the sample a conversion of it with
 * range code `range` (0 to 3) gives; `differential` selects the 8-channel reading (channel c
 * against channel c + 8). Either pointer may be null. */
HRXSIM_EXPORT int hrxsim_channel_sample(const char* board, int channel, int range, int differential,
                                        uint64_t time_ns, double* volts, int16_t* sample);

/* ---- Outputs and state -------------------------------------------------------------------- */
typedef struct HRXSIM_PORT_STATE {
    uint32_t width;    /* 8 or 16 */
    uint32_t outputs;  /* mask of the bits that are outputs */
    uint32_t latch;    /* output latch, as last written */
    uint32_t lines;    /* line levels set with hrxsim_set_lines */
    uint32_t value;    /* what a read of the port gives now */
    int32_t direction; /* the port's configuration code (docs/simulator.md); -1 power-up */
    int32_t inverted;  /* isolated port in inverted logic */
    uint32_t writes;   /* accepted writes and bit writes since power-up */
} HRXSIM_PORT_STATE;
/* State of a digital port: 8255 port, isolated port or relay group (group A: the relays). */
HRXSIM_EXPORT int hrxsim_get_port(const char* device, HRXSIM_PORT_STATE* state);

typedef struct HRXSIM_AOUT_STATE {
    uint16_t code;    /* last code written */
    uint16_t options; /* the output's option word (bit 0 bipolar, bit 1 unipolar) */
    double volts;     /* the output voltage */
    uint32_t writes;  /* writes since power-up */
} HRXSIM_AOUT_STATE;
HRXSIM_EXPORT int hrxsim_get_aout(const char* output, HRXSIM_AOUT_STATE* state);

typedef struct HRXSIM_COUNTER_STATE {
    int32_t programmed; /* a command was accepted since power-up */
    uint8_t control;    /* last control byte */
    uint8_t input;      /* last input selector */
    uint16_t count;     /* last count */
    int32_t mode;       /* 8254 mode from the control byte (0 to 5) */
    uint32_t divisor;   /* mode 2: the division (count, 0 read as 65536); otherwise 0 */
    uint32_t commands;  /* accepted commands since power-up */
} HRXSIM_COUNTER_STATE;
/* State of counter 0, 1 or 2 of a board ("PIO0_5401"). */
HRXSIM_EXPORT int hrxsim_get_counter(const char* device, HRXSIM_COUNTER_STATE* state);

typedef struct HRXSIM_PACER_STATE {
    int32_t enabled;    /* the pacer interrupt is enabled */
    uint32_t source;    /* the source word it was enabled with */
    uint64_t period_ns; /* pacer period from counters 0 and 1; 0 when they make no clock */
    uint64_t ticks;     /* pacer ticks since the interrupt was enabled */
} HRXSIM_PACER_STATE;
HRXSIM_EXPORT int hrxsim_get_pacer(const char* board, HRXSIM_PACER_STATE* state);
/* Starts the pacer clock at a period of `counts` cycles of the 4 MHz clock (40 to 65535: 10 us
 * to 16.38 ms), as HRXStartPacer does for whole milliseconds: counter 1 as a one-stage rate
 * generator, then the interrupt's enable request with the board's source word. For periods
 * the library cannot ask for. HRXSIM_ERR_NO_DEVICE on a board without counters. */
HRXSIM_EXPORT int hrxsim_start_pacer(const char* board, uint32_t counts);
/* How late the board's last pacer ticks ran: for each of the last `count` ticks (the simulator
 * keeps 4096, from the latest enable on), oldest first, the simulator time at which the tick
 * was carried out minus the time it was due, in nanoseconds (0 in virtual time). Returns how
 * many were written, or a negative HRXSIM_ERR_ code. */
HRXSIM_EXPORT int hrxsim_pacer_lateness(const char* board, int64_t* lateness_ns, int count);

typedef struct HRXSIM_WATCHDOG_STATE {
    int32_t enabled;       /* armed and counting */
    int32_t tripped;       /* tripped since last cleared */
    uint32_t timeout_ms;   /* the time it allows between refreshes */
    uint32_t time_left_ms; /* until it trips; 0 when not enabled */
    uint32_t warning_ms;   /* warning threshold; 0 none */
    uint32_t trips;        /* times it tripped since power-up */
} HRXSIM_WATCHDOG_STATE;
HRXSIM_EXPORT int hrxsim_get_watchdog(const char* board, HRXSIM_WATCHDOG_STATE* state);

/* The calibration figures the board's auto-calibration reports for range code `range`:
 * `offset` in tenths of a count, `gain` as 327680 times the gain (the library divides both by
 * 10). Either pointer may be null. */
HRXSIM_EXPORT int hrxsim_get_calibration(const char* board, int range, int32_t* offset,
                                         uint32_t* gain);

/* ---- Completion --------------------------------------------------------------------------- */
/* Request kinds, for completion modes, faults and the trace. */
#define HRXSIM_REQ_ANY (-1)
#define HRXSIM_REQ_SERIAL 0         /* serial number */
#define HRXSIM_REQ_PORT_READ 1      /* port read (not a conversion) */
#define HRXSIM_REQ_PORT_WRITE 2     /* port write, analog outputs included */
#define HRXSIM_REQ_BIT_WRITE 3      /* bit write */
#define HRXSIM_REQ_CONFIGURE 4      /* the four configuration requests */
#define HRXSIM_REQ_COUNTER 5        /* counter command */
#define HRXSIM_REQ_INTERRUPT 6      /* pacer interrupt enable and disable */
#define HRXSIM_REQ_PACER_FUNCTION 7 /* add pacer function */
#define HRXSIM_REQ_PACER_BLOCKIO 8  /* add pacer block I/O */
#define HRXSIM_REQ_CONVERSION 9     /* single conversion (a read on the analog input group) */
#define HRXSIM_REQ_CALIBRATION 10   /* auto-calibration */
#define HRXSIM_REQ_BLOCK_AIN 11     /* block acquisition */
#define HRXSIM_REQ_WATCHDOG 12      /* watchdog operation */
#define HRXSIM_REQ_WDT_SET 13       /* watchdog set block */
#define HRXSIM_REQ_WDT_READ 14      /* watchdog read block */
#define HRXSIM_REQ_DISCOVERY 15     /* find and enumerate */
#define HRXSIM_REQ_OTHER 16         /* unknown control codes */
#define HRXSIM_REQ_KINDS 17

#define HRXSIM_COMPLETE_NATURAL 0 /* as the board does: port I/O at once, conversions later */
#define HRXSIM_COMPLETE_AT_ONCE 1 /* within DeviceIoControl */
#define HRXSIM_COMPLETE_PENDING 2 /* ERROR_IO_PENDING, completed delay_ns later */
/* How requests of `kind` (or of every kind, HRXSIM_REQ_ANY) complete from now on. A pending
 * synchronous request blocks its caller until it completes: in virtual time, another thread
 * has to advance the clock. */
HRXSIM_EXPORT int hrxsim_set_completion(int kind, int how, uint64_t delay_ns);
/* Requests accepted and not yet completed. */
HRXSIM_EXPORT int hrxsim_pending_count(void);
/* Waits (without advancing virtual time) until at least `count` requests are pending, for at
 * most `timeout_ms` real milliseconds: HRXSIM_OK or HRXSIM_ERR_TIMEOUT. For a test thread
 * that advances virtual time while another thread is blocked in the library. */
HRXSIM_EXPORT int hrxsim_wait_pending(int count, uint32_t timeout_ms);

/* ---- Faults ------------------------------------------------------------------------------- */
#define HRXSIM_FAULT_REFUSE 0 /* DeviceIoControl fails with OS error `value` */
#define HRXSIM_FAULT_STATUS 1 /* completes at once, the reply's status word set to `value` */
/* Makes the next `count` requests of `kind` (HRXSIM_REQ_ANY for every kind) on `device` (null
 * for every device) fail or answer as `action` says, before the board looks at them. Faults
 * are matched in the order they were injected. */
HRXSIM_EXPORT int hrxsim_inject_fault(int kind, const char* device, int action, uint32_t value,
                                      uint32_t count);
HRXSIM_EXPORT int hrxsim_clear_faults(void);

/* ---- Trace -------------------------------------------------------------------------------- */
#define HRXSIM_OUTCOME_DONE 0    /* completed at once */
#define HRXSIM_OUTCOME_PENDING 1 /* went pending (completed says whether it has since) */
#define HRXSIM_OUTCOME_REFUSED 2 /* refused with `error` */

typedef struct HRXSIM_TRACE_ENTRY {
    uint64_t sequence;     /* 1 for the first request since the simulator was loaded */
    uint64_t time_ns;      /* simulator time when the request arrived */
    char device[20];       /* short device name, e.g. "PIO0_550A" */
    uint32_t code;         /* control code */
    int32_t kind;          /* HRXSIM_REQ_ */
    uint32_t in_size;      /* request bytes */
    uint8_t in[32];        /* the first of them */
    uint32_t out_size;     /* reply area the caller gave */
    int32_t outcome;       /* HRXSIM_OUTCOME_ */
    uint32_t error;        /* refusal's or completion's OS error */
    int32_t completed;     /* the reply was delivered */
    uint64_t completed_ns; /* when */
    uint32_t reply_size;   /* reply bytes delivered */
    uint8_t reply[16];     /* the first of them */
} HRXSIM_TRACE_ENTRY;
/* Switches the trace on or off; it keeps the last 65536 requests. */
HRXSIM_EXPORT int hrxsim_trace(int on);
/* 1 while the trace is on, else 0. */
HRXSIM_EXPORT int hrxsim_trace_is_on(void);
HRXSIM_EXPORT int hrxsim_trace_clear(void);
HRXSIM_EXPORT int hrxsim_trace_count(void);
/* Entry `index` (0 is the oldest kept). */
HRXSIM_EXPORT int hrxsim_trace_entry(int index, HRXSIM_TRACE_ENTRY* entry);
/* Entry `index` as one line of text; returns the text's full length as snprintf does, or a
 * negative HRXSIM_ERR_ code. */
HRXSIM_EXPORT int hrxsim_trace_text(int index, char* text, size_t size);

/* ---- Time --------------------------------------------------------------------------------- */
#define HRXSIM_TIME_REAL 0    /* the simulator follows the monotonic clock */
#define HRXSIM_TIME_VIRTUAL 1 /* time moves only by hrxsim_advance_ns */
#define HRXSIM_TIME_VIRTUAL_AUTO                             \
    2 /* also when a caller waits for one of the simulator's \
         pending requests: to that request's completion */
/* Where virtual time starts when it is chosen before any request has reached the boards since
 * loading (or since hrxsim_reset): a fixed time, so that a program that does the same gets the
 * same samples, noise and trace on every run. */
#define HRXSIM_TIME_ORIGIN_NS 0
/* Chooses the clock. In virtual time the platform's clock (the library's millisecond clock)
 * follows the simulator's; back in real time it runs on from where it was. Virtual time starts
 * at HRXSIM_TIME_ORIGIN_NS when nothing has seen the time yet (see above); once a request has
 * reached the boards, or virtual time has run, time never goes back: virtual time then starts
 * where real time was. */
HRXSIM_EXPORT int hrxsim_use_virtual_time(int mode);
/* Advances virtual time, carrying out in order everything scheduled up to the new time
 * (completions, watchdog trips, samples, pacer ticks). HRXSIM_ERR_STATE in real time. */
HRXSIM_EXPORT int hrxsim_advance_ns(uint64_t ns);
HRXSIM_EXPORT int hrxsim_advance_us(uint64_t us);
/* The simulator's time in nanoseconds (from 0 when it was loaded; in real time it follows the
 * monotonic clock). */
HRXSIM_EXPORT uint64_t hrxsim_now_ns(void);

/* ---- Whose boards ------------------------------------------------------------------------- */
/* Whether the boards are the simulator service's (hrx sim start), shared by every program of the
 * user, or this process's own: 1, with the service's socket path written into `socket` (cut to
 * `size` bytes with the terminator), or 0 for the boards embedded in this process. The first
 * call of any function here, like the first device open, chooses: the service when one answers
 * at $HRXSIM_SERVICE, $XDG_RUNTIME_DIR/hrxsim/service.sock or /tmp/hrxsim-UID/service.sock
 * (HRXSIM_SERVICE=none: never), else the embedded boards. Through the service every function
 * here acts on the shared boards; one the service cannot take (it went away) gives
 * HRXSIM_ERR_STATE. */
HRXSIM_EXPORT int hrxsim_service(char* socket, size_t size);

#ifdef __cplusplus
}
#endif

#endif
