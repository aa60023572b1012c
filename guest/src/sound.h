/* The kernel's sound devices, used without alsa-lib: finding a PCM device,
 * configuring it, and the mixer levels a system sets at boot. */
#ifndef TM_SOUND_H
#define TM_SOUND_H

#include <stddef.h>

/* Waits (up to wait_seconds) until the boot has loaded the sound drivers and
 * set the levels; then finds the first PCM device of the kind ('c' capture,
 * 'p' playback), e.g. /dev/snd/pcmC0D0c. 0, or -1 when there is none. */
int tm_sound_find_pcm(char kind, char *path, size_t size, int wait_seconds);

/* 16-bit interleaved at 48 kHz stereo, or what the device offers nearest;
 * prepared for transfers. 0, or -1 with errno. */
int tm_sound_configure(int pcm, unsigned *rate, unsigned *channels);

/* Switches every playback and capture path on and sets its volume to the top
 * step of the first card (on the machine's HDA codec that is 0 dB, the
 * host's level unchanged). The kernel leaves them muted, and nothing else in
 * this system would set them. Returns how many controls it set, or -1. */
int tm_sound_set_levels(void);

#endif
