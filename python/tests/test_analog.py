"""Analog input and output through the Pythonic layer: conversions in volts and codes, block
acquisition into NumPy arrays checked against the signal on the channel, calibration, outputs."""

import pickle
import signal
import threading

import numpy as np
import pytest

import hrxdll32 as hrx
from hrxdll32 import api, sim


@pytest.mark.parametrize("volts, range, code", [
    (1.0, 0, 3277), (5.0, 0, 16384), (-10.0, 0, -32768), (10.0, 0, 32767), (0.5, 1, 16384),
    (0.001, 3, 3277),
])
def test_ain_gives_the_code_and_its_volts(volts, range, code):
    sim.set_signal("ADC0", 4, "constant", offset=volts)
    with hrx.Board(hrx.ADC) as board:
        sample = board.ain(4, range)
    assert sample.code == code
    assert sample.volts == pytest.approx(code * 10 / 32768 / hrx.RANGE_GAINS[range])


def test_differential_ain_reads_channel_against_channel_plus_8():
    sim.set_signal("ADC0", 1, "constant", offset=3.0)
    sim.set_signal("ADC0", 9, "constant", offset=1.0)
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        assert inputs.ain(1, differential=True).volts == pytest.approx(2.0, abs=1e-3)
        with pytest.raises(hrx.HrxError) as failure:
            inputs.ain(8, differential=True)
        assert failure.value.code == api.HRXERR_INVALID_CHANNEL_NUMBER


def test_acquire_follows_the_sine_on_the_channel():
    sim.set_signal("ADC0", 5, "sine", amplitude=4.0, offset=1.0, frequency=250.0)
    with hrx.Board(hrx.ADC) as board:
        start = sim.now_ns()
        samples = board.acquire(5, 400, period=100)  # 100 us: 10 kHz
    assert samples.dtype.names == ("code", "volts") and len(samples) == 400
    # Sample i is taken (i + 1) periods after the request arrived.
    times = start + (np.arange(400) + 1) * 100_000
    expected = [sim.channel_sample("ADC0", 5, 0, time_ns=int(t))[1] for t in times]
    np.testing.assert_array_equal(samples["code"], expected)
    np.testing.assert_allclose(samples["volts"], 1.0 + 4.0 * np.sin(2 * np.pi * 250 * times / 1e9),
                               atol=1e-3)


def test_acquire_scanning_and_at_a_gain():
    for channel in range(3):
        sim.set_signal("ADC0", channel, "constant", offset=0.01 * (channel + 1))
    with hrx.Board(hrx.ADC) as board, board.sample_clock():
        scanned = board.acquire(2, 6, period=200, range=2, scan=True)
        assert list(scanned["code"]) == [3277, 6554, 9830] * 2
        # The clock held by the board serves several acquisitions.
        assert len(board.acquire(0, 3, period=50)) == 3
        assert len(board.acquire(0, 0, period=50)) == 0


@pytest.mark.parametrize("arguments, code", [
    (dict(channel=0, count=4, period=1), api.HRXERR_INVALID_SAMPLE_FREQ),  # below 23 us
    (dict(channel=0, count=4, period=100, range=4), api.HRXERR_INVALID_GAIN_VALUE),
])
def test_acquire_errors_release_the_buffer(arguments, code):
    with hrx.Board(hrx.ADC) as board:
        with pytest.raises(hrx.HrxError) as failure:
            board.acquire(**arguments)
        assert failure.value.code == code
        assert hrx.open_resources() == [board]


@pytest.mark.parametrize("interruption", [KeyboardInterrupt, MemoryError])
def test_acquire_interrupted_after_the_block_gives_everything_back(interruption, monkeypatch):
    # Ctrl-C (or any exception) that lands as the block request returns.
    block = api.HRXReadBlockAin

    def interrupted(*arguments):
        block(*arguments)
        raise interruption

    monkeypatch.setattr(api, "HRXReadBlockAin", interrupted)
    with hrx.Board(hrx.ADC) as board:
        with pytest.raises(interruption):
            board.acquire(0, 8, period=100)
        assert hrx.open_resources() == [board]
        monkeypatch.undo()
        # The sample clock taken for the call was released: the next acquisition takes it.
        assert len(board.acquire(0, 8, period=100)) == 8


def test_acquire_when_the_driver_refuses_the_block():
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        sim.inject_fault(sim.REQ_BLOCK_AIN, None, sim.FAULT_REFUSE, 998)
        with pytest.raises(hrx.HrxError) as failure:
            inputs.acquire(0, 8, period=100)
        assert failure.value.code == api.HRXERR_READBLOCK_FAILED
        assert failure.value.os_error == 998
        assert sorted(map(repr, hrx.open_resources())) == sorted(map(repr, [board, inputs]))
        # The sample clock taken for the call was given back as well.
        assert len(inputs.acquire(0, 2, period=100)) == 2


def test_an_acquisition_whose_board_goes_raises_with_the_samples_acquired():
    sim.use_virtual_time(sim.TIME_VIRTUAL)  # the block waits for the test to move time
    sim.set_signal("ADC0", 0, "constant", offset=2.5)
    failures = []

    def acquire(board):
        try:
            board.acquire(0, 1000, period=100)
        except hrx.HrxError as failure:
            failures.append(failure)

    with hrx.Board(hrx.ADC) as board:
        thread = threading.Thread(target=acquire, args=(board,))
        thread.start()
        sim.wait_pending(1, 10_000)
        sim.advance(us=1000)  # ten samples, 100 us apart
        sim.remove_board(hrx.ADC, 0)
        thread.join()
    [failure] = failures
    assert type(failure) is hrx.IncompleteAcquisitionError
    assert (failure.code, failure.function) == (api.HRXERR_READBLOCK_FAILED, "HRXReadBlockAin")
    assert failure.os_error == 1167  # ERROR_DEVICE_NOT_CONNECTED
    assert failure.requested == 1000
    assert list(failure.samples["code"]) == [8192] * 10
    assert failure.samples["volts"] == pytest.approx([2.5] * 10)
    assert str(failure).endswith("; 10 of 1000 samples acquired")
    # The sample clock could not be parked on the board that went; that does not hide why the
    # block failed.
    assert any("HRXReleaseAPacer" in note for note in failure.__notes__)
    copy = pickle.loads(pickle.dumps(failure))
    assert (copy.requested, len(copy.samples)) == (1000, 10)


def test_acquire_on_a_board_without_analog_inputs():
    with hrx.Board(hrx.PIO) as board:
        with pytest.raises(hrx.HrxError) as failure:
            board.acquire(0, 4, period=100)
        assert failure.value.code == api.HRXERR_UNRECOGNISED_DEVICE


def test_calibration_reports_the_boards_figures():
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        offset, gain = sim.calibration("ADC0", 1)
        assert inputs.calibrate(1) == (int(offset / 10), int(gain / 10))
        sim.inject_fault(sim.REQ_CALIBRATION, None, sim.FAULT_STATUS, api.HRXERR_AUTOCAL_FAILED)
        with pytest.raises(hrx.HrxError) as failure:
            inputs.calibrate(0)
        assert failure.value.code == api.HRXERR_AUTOCAL_FAILED


def test_analog_output_wired_to_an_input():
    sim.wire_analog("ADC0_AO01", "ADC0", 7)
    with hrx.Board(hrx.ADC) as board:
        board.init_aout_modes(hrx.BIPOLAR, hrx.UNIPOLAR, hrx.BIPOLAR, hrx.BIPOLAR)
        with board.analog_output(1) as output:
            output.write(32768)  # unipolar: 5 V
            assert output.read() == 32768
            assert sim.aout_state("ADC0_AO01").volts == pytest.approx(5.0)
            assert board.ain(7).code == 16384
        with board.analog_output(0) as output:
            output.write(-16384)  # bipolar: -5 V
            assert sim.aout_state("ADC0_AO00").volts == pytest.approx(-5.0)
        with pytest.raises(hrx.HrxError) as failure:
            board.init_aout_modes(3, 1, 1, 1)
        assert failure.value.code == api.HRXERR_ILLEGAL_COMBINATION


@pytest.mark.parametrize("rate, range, scanned, period", [
    (1e6 / 23, 0, 1, 23), (1e6 / 23.4, 0, 1, 23), (1e6 / 16384, 0, 1, 16384), (10_000, 1, 1, 100),
    (1000, 3, 1, 1000), (1e6 / 16384.4, 2, 1, 16384), (1000, 0, 4, 250),
    (1e6 / 22.4, 0, 1, ValueError), (1e6 / 16384.6, 0, 1, ValueError), (1001, 3, 1, ValueError),
    (1e6 / 100 / 3, 2.0, 1, ValueError), (0, 0, 1, ValueError), (float("nan"), 0, 1, ValueError),
    ("fast", 0, 1, TypeError),
])
def test_a_rate_becomes_the_nearest_period_the_board_can_do(rate, range, scanned, period):
    if isinstance(period, type):
        with pytest.raises(period):
            hrx.sample_period(rate=rate, range=range, scanned=scanned)
    else:
        assert hrx.sample_period(rate=rate, range=range, scanned=scanned) == period
        assert hrx.rate_of(period, scanned) == pytest.approx(1e6 / period / scanned)


def test_acquire_takes_exactly_one_of_rate_and_period_and_ranges_as_spans():
    sim.set_signal("ADC0", 0, "constant", offset=0.05)
    with hrx.Board(hrx.ADC) as board:
        for arguments in ({}, {"rate": 1000, "period": 1000}):
            with pytest.raises(TypeError, match="exactly one"):
                board.acquire(0, 4, **arguments)
        samples = board.acquire(0, 4, rate=2000, range=0.1)
        assert (samples.period, samples.rate, samples.range, samples.span) == (500, 2000, 2, 0.1)
        np.testing.assert_array_equal(samples["code"], [16384] * 4)
        assert samples.time == pytest.approx([0.0005, 0.001, 0.0015, 0.002])
        with pytest.raises(ValueError, match="span"):
            board.acquire(0, 4, rate=1000, range=0.5)


def test_a_channel_list_comes_back_as_channels_by_samples_on_a_time_axis():
    sim.set_signal("ADC0", 1, "sine", amplitude=3.0, frequency=50.0)
    sim.set_signal("ADC0", 3, "constant", offset=12.0)  # beyond the +-10 V range
    with hrx.Board(hrx.ADC) as board:
        start = sim.now_ns()
        scan = board.acquire([3, 1], 200, rate=1000)
    assert scan.channels == (3, 1) and scan.labels == ("AI3", "AI1")
    assert scan.volts.shape == scan.codes.shape == (2, 200) and len(scan) == 200
    assert scan.period == 250 and scan.rate == 1000  # channels 0 to 3 scanned, 4 conversions
    # Channel 1 is the second conversion of each scan of channels 0 to 3.
    assert scan.time == pytest.approx((np.arange(200) * 4 + 1) * 250e-6)
    times = start + (np.arange(200) * 4 + 2) * 250_000
    expected = [sim.channel_sample("ADC0", 1, 0, time_ns=int(t))[1] for t in times]
    np.testing.assert_array_equal(scan.codes[1], expected)
    assert scan[1] is not None and scan.over_range[0].all() and not scan.over_range[1].any()
    np.testing.assert_array_equal(np.asarray(scan), scan.volts)
    with hrx.Board(hrx.ADC) as board:
        for channels, error in (([1, 1], "distinct"), ([], "at least one"), ([16], "0 to 15")):
            with pytest.raises(ValueError, match=error):
                board.acquire(channels, 10, rate=1000)
        with pytest.raises(ValueError, match="0 to 7"):
            board.acquire([8], 10, rate=1000, differential=True)


def stream_codes(blocks):
    return np.concatenate([block["code"] for block in blocks])


def test_a_stream_yields_the_blocks_a_single_acquisition_gives():
    sim.set_signal("ADC0", 2, "sine", amplitude=4.0, offset=1.0, frequency=130.0)
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        start = sim.now_ns()
        with inputs.stream(2, rate=10_000, block=250, buffer_blocks=4) as stream:
            blocks = [block for _, block in zip(range(10), stream)]
        # Ten blocks over three block requests, one after the other without a gap.
        assert (stream.blocks, stream.requests) == (10, 3) and stream.rate == 10_000
        assert [block.first for block in blocks] == list(range(0, 2500, 250))
        assert np.diff(np.concatenate([block.time for block in blocks])) == pytest.approx(1e-4)
        times = start + (np.arange(2500) + 1) * 100_000
        expected = [sim.channel_sample("ADC0", 2, 0, time_ns=int(t))[1] for t in times]
        np.testing.assert_array_equal(stream_codes(blocks), expected)
        # The device serves the next call once the stream has stopped.
        assert len(inputs.acquire(2, 10, rate=10_000)) == 10

        scans = []
        delivered = inputs.stream([0, 1], period=100, block=5).each(scans.append, blocks=3)
        assert delivered == 3 and [scan.volts.shape for scan in scans] == [(2, 5)] * 3
        assert scans[1].time[0] == pytest.approx(5 * 200e-6 + 100e-6)

        paused = iter(inputs.stream(2, rate=10_000, block=10))
        next(paused)
        with pytest.raises(RuntimeError, match="stop it first"):
            inputs.ain(2)
    # Closing the board gave back what the stream paused between its blocks held.
    assert next(paused, None) is None and hrx.open_resources() == []


def test_a_stream_ends_on_ctrl_c_or_a_close_in_another_thread():
    sim.use_virtual_time(sim.TIME_VIRTUAL)
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        two_blocks = threading.Event()
        helper = threading.Thread(target=lambda: (
            sim.wait_pending(1, 10_000), sim.advance(us=1000), two_blocks.wait(10),
            signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)))
        helper.start()
        blocks = []
        with pytest.raises(KeyboardInterrupt):
            for block in inputs.stream(0, period=100, block=5):
                blocks.append(block)
                if len(blocks) == 2:
                    two_blocks.set()
        helper.join()
        assert len(stream_codes(blocks)) == 10 and sim.pending_count() == 0

        stream = inputs.stream(0, period=100, block=5)
        closer = threading.Thread(target=lambda: (sim.wait_pending(1, 10_000),
                                                  sim.advance(us=500), inputs.close()))
        closer.start()
        with pytest.raises(hrx.AcquisitionClosedError) as failure:
            for block in stream:
                pass
        closer.join()
        assert failure.value.device == "ADC0_AI00"
    sim.use_virtual_time(sim.TIME_VIRTUAL_AUTO)


def test_analog_outputs_in_volts_follow_the_configured_mode():
    with hrx.Board(hrx.ADC) as board:
        with board.analog_output(0) as output:  # bipolar at power-up
            assert output.write_volts(-5.0) == 0xC000
            assert sim.aout_state("ADC0_AO00").volts == pytest.approx(-5.0)
            assert output.read_volts() == pytest.approx(-5.0)
            for volts, error in ((10.0, ValueError), (float("nan"), ValueError), ("1", TypeError)):
                with pytest.raises(error):
                    output.write_volts(volts)
        board.init_aout_modes(hrx.BIPOLAR, hrx.UNIPOLAR, hrx.BIPOLAR, hrx.BIPOLAR)
        with board.analog_output(1) as output:
            assert output.unipolar and output.write_volts(7.5) == 49152
            assert sim.aout_state("ADC0_AO01").volts == pytest.approx(7.5)
            with pytest.raises(ValueError, match="0 to 10 V"):
                output.write_volts(-0.5)
