// Audio and video files for the carving tests: made at test time by ffmpeg (lavfi sources), sox,
// lame and abc2midi, reshaped where a case needs it, and the RIFF forms that no Debian tool
// writes, built by hand.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

// The commands' common start: ffmpeg quiet, never asking, overwriting.
extern const char* const kFfmpeg;

// The file `file` made in the folder by the shell command (run there); empty when the tool failed.
std::vector<u8> MakeWithTool(const std::string& folder, const std::string& command, const std::string& file);

// A QuickTime movie without its leading "ftyp" and "wide" atoms, so that it begins with "mdat".
std::vector<u8> CutToMovieData(const std::vector<u8>& mov);
// The compressed ("CWS") form of an uncompressed Flash movie; its header keeps the uncompressed size.
std::vector<u8> CompressFlash(const std::vector<u8>& fws);
// An ID3 version 2.4 tagged file given the tag's footer (flag bit 4 and the 10 bytes after the tag).
std::vector<u8> AddId3Footer(const std::vector<u8>& mp3);
// The file with an ID3 version 2 tag of no frames in front.
std::vector<u8> WithEmptyId3Tag(const std::vector<u8>& frames, u8 version);
// An ASF file cut after its data object (no index object).
std::vector<u8> WithoutAsfIndex(const std::vector<u8>& asf);
// A RIFF file of the form and first chunk given, `size` bytes long in all (at least 64), its body
// random; `text` (if any) is written at offset 20.
std::vector<u8> HandBuiltRiff(const char* form, const char* firstChunk, size_t size, u32 seed, const char* text = nullptr);
// The ID3-tagged file with zero padding added inside its tag (and counted by the tag's size), so
// that it ends on a sector boundary.
std::vector<u8> PadTagToSectorEnd(const std::vector<u8>& mp3);
