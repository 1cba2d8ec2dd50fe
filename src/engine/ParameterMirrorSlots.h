#pragma once

// Every slot of the per-track parameter mirror, in slot order: one line gives
// the slot's name (slot::name), the parameter it copies and its form; the
// numbers follow from the order. They are the contract between the
// processor's publishers, the engine's readers, the displays and the scene
// tables: never insert, remove or reorder a line; a new slot goes at the end.
//
// SLOT(name, form): a copy of parameter "name"; its start value and legal
// range come from the parameter's catalogue row in the slot's form.
// SLOT_SET(name, id, form, default, minimum, maximum): a slot whose parameter
// has another id (nullptr: none), or whose start value or range is its own;
// fromCatalogue leaves that value to the catalogue row.
// ROUTES(): the modulation route block, each route's amount then, after all
// amounts, each route's via source.
#define VESMAR_MIRROR_SLOTS(SLOT, SLOT_SET, ROUTES)                                                       \
    SLOT (position, Value)                                                                                \
    SLOT_SET (morphOn, "sceneMorphEnabled", MorphFlag, 0.0f, 0.0f, 1.0f)                                  \
    SLOT (positionSpread, Value)                                                                          \
    SLOT_SET (reserved3, nullptr, Reserved, 0.0f, 0.0f, 0.0f)                                             \
    SLOT (vesmarEnabled, Value)                                                                           \
    SLOT (vesmarLayer, Value)                                                                             \
    SLOT (vesmarLayerWidth, Value)                                                                        \
    SLOT (scatterRotation, Value)                                                                         \
    SLOT (scatterOrder, Index)                                                                            \
    SLOT (scatterBias, Value)                                                                             \
    SLOT (scanSpeed, Value)                                                                               \
    SLOT (scanPingPong, Value)                                                                            \
    SLOT (scanSync, Index)                                                                                \
    SLOT (regionStart, Value)                                                                             \
    SLOT (regionEnd, Value)                                                                               \
    SLOT (freeze, Value)                                                                                  \
    SLOT (grainSizeMs, Value)                                                                             \
    SLOT (grainSizeSpread, Value)                                                                         \
    SLOT (grainSizePeriods, Value)                                                                        \
    SLOT (lfoEnabled, Value)                                                                              \
    SLOT (lfoShape, Index)                                                                                \
    SLOT (lfoRateHz, Value)                                                                               \
    ROUTES()                                                                                              \
    SLOT (lfo2Enabled, Value)                                                                             \
    SLOT (lfo2Shape, Index)                                                                               \
    SLOT (lfo2RateHz, Value)                                                                              \
    SLOT (lfo2SyncEnabled, Value)                                                                         \
    SLOT (lfo2SyncDivision, Index)                                                                        \
    SLOT (lfoStartPhase, Value)                                                                           \
    SLOT (lfoTrigMode, Index)                                                                             \
    SLOT (lfoTrigSource, Index)                                                                           \
    SLOT (lfoTrigEvery, Index)                                                                            \
    SLOT (lfo2StartPhase, Value)                                                                          \
    SLOT (lfo2TrigMode, Index)                                                                            \
    SLOT (lfo2TrigSource, Index)                                                                          \
    SLOT (lfo2TrigEvery, Index)                                                                           \
    SLOT (randomEvery, Index)                                                                             \
    SLOT (lfoSteps, Index)                                                                                \
    SLOT (lfoSmooth, Value)                                                                               \
    SLOT (lfo2Steps, Index)                                                                               \
    SLOT (lfo2Smooth, Value)                                                                              \
    SLOT (lfoStereoPhase, Value)                                                                          \
    SLOT (lfo2StereoPhase, Value)                                                                         \
    SLOT (lfoTilt, Value)                                                                                 \
    SLOT (lfo2Tilt, Value)                                                                                \
    SLOT (lfoStagger, Value)                                                                              \
    SLOT (lfo2Stagger, Value)                                                                             \
    SLOT (randomEnabled, Value)                                                                           \
    SLOT (randomRate, Index)                                                                              \
    SLOT (randomSpread, Value)                                                                            \
    SLOT (randomDejaVu, Value)                                                                            \
    SLOT (randomFocus, Index)                                                                             \
    SLOT (randomMaxStep, Value)                                                                           \
    SLOT (randomBias, Value)                                                                              \
    SLOT (randomLength, Index)                                                                            \
    SLOT (driftAmount, Value)                                                                             \
    SLOT (driftRate, Value)                                                                               \
    SLOT (cloudEnvEnabled, Value)                                                                         \
    SLOT (cloudEnvLoop, Value)                                                                            \
    SLOT (freezeEnvAttackMs, Value)                                                                       \
    SLOT (freezeEnvDecayMs, Value)                                                                        \
    SLOT (cloudEnvAttackMs, Value)                                                                        \
    SLOT (cloudEnvDecayMs, Value)                                                                         \
    SLOT (cloudEnvSustain, Value)                                                                         \
    SLOT (cloudEnvReleaseMs, Value)                                                                       \
    SLOT (cloudEnvCurve, Value)                                                                           \
    SLOT (cloudEnvStagger, Value)                                                                         \
    SLOT (cloudEnvSource, Index)                                                                          \
    SLOT (cloudEnvBand, Index)                                                                            \
    SLOT (cloudEnvTrigger, Index)                                                                         \
    SLOT (cloudEnvRetrigger, Index)                                                                       \
    SLOT (cloudEnvTime, Index)                                                                            \
    SLOT (cloudEnvSync, Flag)                                                                             \
    SLOT (cloudEnvSyncDivision, Index)                                                                    \
    SLOT (cloudEnvFollow, Index)                                                                          \
    SLOT (cloudEnvFollow2, Index)                                                                         \
    SLOT (cloudEnv2Enabled, Value)                                                                        \
    SLOT (cloudEnv2Loop, Value)                                                                           \
    SLOT (cloudEnv2AttackMs, Value)                                                                       \
    SLOT (cloudEnv2DecayMs, Value)                                                                        \
    SLOT (cloudEnv2Sustain, Value)                                                                        \
    SLOT (cloudEnv2ReleaseMs, Value)                                                                      \
    SLOT (cloudEnv2Curve, Value)                                                                          \
    SLOT (cloudEnv2Stagger, Value)                                                                        \
    SLOT (cloudEnv2Source, Index)                                                                         \
    SLOT (cloudEnv2Band, Index)                                                                           \
    SLOT (cloudEnv2Trigger, Index)                                                                        \
    SLOT (cloudEnv2Retrigger, Index)                                                                      \
    SLOT (cloudEnv2Time, Index)                                                                           \
    SLOT (cloudEnv2Sync, Flag)                                                                            \
    SLOT (cloudEnv2SyncDivision, Index)                                                                   \
    SLOT (cloudEnv2Follow, Index)                                                                         \
    SLOT (cloudEnv2Follow2, Index)                                                                        \
    SLOT (motionAmount, Value)                                                                            \
    SLOT (smear, Value)                                                                                   \
    SLOT (densityHz, Value)                                                                               \
    SLOT (densityLinkEnabled, Value)                                                                      \
    SLOT (densityLinkOverlap, Value)                                                                      \
    SLOT_SET (tempo, "bpm", Tempo, fromCatalogue, fromCatalogue, fromCatalogue)                           \
    SLOT (densitySyncEnabled, Value)                                                                      \
    SLOT (densitySyncDivision, Index)                                                                     \
    SLOT (stepsGrains, Index)                                                                             \
    SLOT (stepsGhosts, Index)                                                                             \
    SLOT (stepsEvery, Index)                                                                              \
    SLOT (stepsTrack, Index)                                                                              \
    SLOT (stepsMode, Index)                                                                               \
    SLOT (grainSizeSyncEnabled, Value)                                                                    \
    SLOT_SET (grainSizeSyncDivision, "grainSizeSyncDivision", Index, 12.0f, fromCatalogue, fromCatalogue) \
    SLOT_SET (sliceCount, "sliceCount", SliceCount, 0.0f, 0.0f, 70.0f)                                    \
    SLOT (sliceStep, Percent)                                                                             \
    SLOT (sliceMarkers, Value)                                                                            \
    SLOT (lfoSyncEnabled, Value)                                                                          \
    SLOT_SET (globalSyncEnabled, "globalSyncEnabled", Global, 0.0f, 0.0f, 1.0f)                           \
    SLOT_SET (globalTempo, nullptr, GlobalTempo, 0.0f, 0.0f, 300.0f)                                      \
    SLOT (lfoSyncDivision, Index)                                                                         \
    SLOT (pitchSemitones, Value)                                                                          \
    SLOT (pitchFineCents, Value)                                                                          \
    SLOT (pitchSpread, Value)                                                                             \
    SLOT (pitchGlide, Value)                                                                              \
    SLOT_SET (reserved490, nullptr, Reserved, 4.0f, 4.0f, 4.0f)                                           \
    SLOT (pitchScaleType, Index)                                                                          \
    SLOT (pitchScaleRoot, Index)                                                                          \
    SLOT_SET (chordNumber, "chordSet", ChordNumber, 0.0f, 0.0f, 22.0f)                                    \
    SLOT (chordOrder, Index)                                                                              \
    SLOT (chordRate, Index)                                                                               \
    SLOT (walkLength, Index)                                                                              \
    SLOT (walkMood, Index)                                                                                \
    SLOT (walkPatience, Percent)                                                                          \
    SLOT (walkLock, Index)                                                                                \
    SLOT (walkFollow, Index)                                                                              \
    SLOT (walkSeqLength, Index)                                                                           \
    SLOT (walkMutate, Percent)                                                                            \
    SLOT (walkVoicing, Index)                                                                             \
    SLOT (walkColour, Percent)                                                                            \
    SLOT (walkCadence, Index)                                                                             \
    SLOT (walkStrum, Value)                                                                               \
    SLOT_SET (melodyOn, "melodyLength", MelodyOn, 0.0f, 0.0f, 1.0f)                                       \
    SLOT_SET (melodySteps, "melodyLength", MelodySteps, 16.0f, 1.0f, 32.0f)                               \
    SLOT (melodyRange, Index)                                                                             \
    SLOT (melodyRest, Percent)                                                                            \
    SLOT (melodyOctave, Percent)                                                                          \
    SLOT (melodyBody, Flag)                                                                               \
    SLOT (panSpread, Value)                                                                               \
    SLOT (panCenter, Value)                                                                               \
    SLOT (ampSpreadDb, Value)                                                                             \
    SLOT (reverseProbability, Value)                                                                      \
    SLOT (reverseAlternate, Value)                                                                        \
    SLOT (windowShape, Index)                                                                             \
    SLOT (windowShapeParam, Value)                                                                        \
    SLOT (windowWarp, Value)                                                                              \
    SLOT (windowAttackMs, Value)                                                                          \
    SLOT (windowRise, Value)                                                                              \
    SLOT (windowFall, Value)                                                                              \
    SLOT (windowVary, Value)                                                                              \
    SLOT (windowVaryMode, Index)                                                                          \
    SLOT (windowMorph, Value)                                                                             \
    SLOT (windowRipple, Value)                                                                            \
    SLOT (windowRippleShape, Index)                                                                       \
    SLOT (windowRate, Value)                                                                              \
    SLOT (windowRateMode, Index)                                                                          \
    SLOT (windowRatio, Rounded)                                                                           \
    SLOT (windowSyncDiv, Rounded)                                                                         \
    SLOT (windowRing, Value)                                                                              \
    SLOT (windowSteps, Rounded)                                                                           \
    SLOT (windowFreezeStyle, Value)                                                                       \
    SLOT (sourceMode, Index)                                                                              \
    SLOT (liveInputGain, Value)                                                                           \
    SLOT (liveFeedback, Value)                                                                            \
    SLOT (freezePositionNorm, Value)                                                                      \
    SLOT (freezeShuffleGainDb, Value)                                                                     \
    SLOT (freezeShuffleAmount, Value)                                                                     \
    SLOT (freezeShuffleWidth, Value)                                                                      \
    SLOT (freezeSource, Index)                                                                            \
    SLOT (freezeDensityOverlap, Value)                                                                    \
    SLOT (freezeSway, Value)                                                                              \
    SLOT_SET (freezeVariationDepth, "freezeVariation", FreezeDepth, 0.0f, 0.0f, 1.0f)                     \
    SLOT_SET (freezeVariationSteps, "freezeVariation", FreezeSteps, 0.0f, 0.0f, 16.0f)                    \
    SLOT (freezeSnap, Value)                                                                              \
    SLOT (freezeBalance, Value)                                                                           \
    SLOT (freezeStyle, Index)                                                                             \
    SLOT (freezeSnareCycle, Index)                                                                        \
    SLOT (freezeHatsCycle, Index)                                                                         \
    SLOT (freezeStep, Index)                                                                              \
    SLOT (freezeStereoWidth, Value)                                                                       \
    SLOT (mainCloudVolumeDb, Value)                                                                       \
    SLOT_SET (grainEnginePlaying, "grainEnginePlaying", Value, 1.0f, fromCatalogue, fromCatalogue)        \
    SLOT (masterGainDb, Global)                                                                           \
    SLOT (masterEqLowDb, Global)                                                                          \
    SLOT (masterEqMidDb, Global)                                                                          \
    SLOT (masterEqMidHz, Global)                                                                          \
    SLOT (masterEqMidQ, Global)                                                                           \
    SLOT (masterEqHighDb, Global)                                                                         \
    SLOT (masterWidth, Global)                                                                            \
    SLOT (busSend1Db, Global)                                                                             \
    SLOT (busSend2Db, Global)                                                                             \
    SLOT (busSend3Db, Global)                                                                             \
    SLOT (busSend4Db, Global)                                                                             \
    SLOT (busReverbSize, Global)                                                                          \
    SLOT (busReverbDamping, Global)                                                                       \
    SLOT (masterLowCutHz, Global)                                                                         \
    SLOT (masterDrive, Global)                                                                            \
    SLOT (masterGlue, Global)                                                                             \
    SLOT (masterCompReleaseMs, Global)                                                                    \
    SLOT (maxGrains, Index)                                                                               \
    SLOT_SET (filterMode, "filterEnabled", FilterMode, 0.0f, 0.0f, 3.0f)                                  \
    SLOT (filterCutoffHz, Value)                                                                          \
    SLOT (filterResonance, Value)                                                                         \
    SLOT (filterModel, Index)                                                                             \
    SLOT (filterSlope, Index)                                                                             \
    SLOT (filterDrive, Value)                                                                             \
    SLOT (filterMix, Value)                                                                               \
    SLOT (diffuseAmount, Value)                                                                           \
    SLOT (ringsEnabled, Value)                                                                            \
    SLOT (ringsFrequencyHz, Value)                                                                        \
    SLOT (ringsStructure, Value)                                                                          \
    SLOT (ringsBrightness, Value)                                                                         \
    SLOT (ringsDamping, Value)                                                                            \
    SLOT (ringsPosition, Value)                                                                           \
    SLOT (ringsMix, Value)                                                                                \
    SLOT (ringsModel, Index)                                                                              \
    SLOT (ringsNoteTracking, Value)                                                                       \
    SLOT_SET (bodyFollow, "bodyFollow", BodyFollow, 0.0f, 0.0f, 2.0f)                                     \
    SLOT_SET (bodyVoices, "bodyVoices", Index, 0.0f, 0.0f, 2.0f)                                          \
    SLOT_SET (bodyStrum, "bodyStrum", Index, 0.0f, 0.0f, 4.0f)                                            \
    SLOT (strikeTune, Value)                                                                              \
    SLOT (strikeDecay, Value)                                                                             \
    SLOT (strikeColor, Value)                                                                             \
    SLOT (strikeExcite, Value)                                                                            \
    SLOT (strikeChance, Value)                                                                            \
    SLOT (delayTimeMs, Value)                                                                             \
    SLOT (delayFeedback, Value)                                                                           \
    SLOT (delayMix, Value)                                                                                \
    SLOT (delayVintage, Value)                                                                            \
    SLOT (delayRepeatRate, Value)                                                                         \
    SLOT (delayIntensity, Value)                                                                          \
    SLOT (delayEchoHeads, Index)                                                                          \
    SLOT (delaySync, Value)                                                                               \
    SLOT (delaySyncDivision, Index)                                                                       \
    SLOT (delayHold, Value)                                                                               \
    SLOT (delayTaps, Value)                                                                               \
    SLOT (delayTapCount, Rounded)                                                                         \
    SLOT (delayTapShape, Value)                                                                           \
    SLOT (delayTapWidth, Value)                                                                           \
    SLOT (grainFeedbackAmount, Value)                                                                     \
    SLOT (reverbSize, Value)                                                                              \
    SLOT (reverbDamping, Value)                                                                           \
    SLOT (reverbMix, Value)                                                                               \
    SLOT (reverbType, Index)                                                                              \
    SLOT (reverbHold, Value)                                                                              \
    SLOT (reverbShimmer, Value)                                                                           \
    SLOT (reverbShift, Index)                                                                             \
    SLOT (vibratoEnabled, Value)                                                                          \
    SLOT (vibratoRateHz, Value)                                                                           \
    SLOT (vibratoDepthMs, Value)                                                                          \
    SLOT (flangerRateHz, Value)                                                                           \
    SLOT (flangerDepthMs, Value)                                                                          \
    SLOT (flangerFeedback, Value)                                                                         \
    SLOT (flangerMix, Value)                                                                              \
    SLOT (chorusRateHz, Value)                                                                            \
    SLOT (chorusDepthMs, Value)                                                                           \
    SLOT (chorusDelayMs, Value)                                                                           \
    SLOT (chorusVoices, Index)                                                                            \
    SLOT (chorusSpread, Value)                                                                            \
    SLOT (chorusToneHz, Value)                                                                            \
    SLOT (chorusMix, Value)
