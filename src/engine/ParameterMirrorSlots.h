#pragma once

// The first slots of the per-track parameter mirror, in slot order; the
// numbers follow from the order, and ParameterMirrorTest holds a sample of
// them. Nothing saved holds a slot number (scene cells and MIDI learn keep
// parameter IDs), but the numbers are pinned so that a reader, a display or a
// scene table that still names one keeps meaning the same slot: never insert,
// remove or reorder a line. The list is closed: a new parameter that wants a
// slot says so in its catalogue row (.mirrored()), which appends the slot
// after these; its reader finds it by ID (slot::of).
//
// SLOT(name): a copy of parameter "name", in the form its catalogue row
// declares; its start value and legal range come from that row.
// SLOT_SET(name, id, form, default, minimum, maximum): a slot whose parameter
// has another id (nullptr: none), or whose start value or range is its own;
// fromCatalogue leaves that value to the catalogue row.
// ROUTES(): the modulation route block, each route's amount then, after all
// amounts, each route's via source.
#define VESMAR_MIRROR_SLOTS(SLOT, SLOT_SET, ROUTES)                                                       \
    SLOT (position)                                                                                       \
    SLOT_SET (morphOn, "sceneMorphEnabled", MorphFlag, 0.0f, 0.0f, 1.0f)                                  \
    SLOT (positionSpread)                                                                                 \
    SLOT_SET (reserved3, nullptr, Reserved, 0.0f, 0.0f, 0.0f)                                             \
    SLOT (vesmarEnabled)                                                                                  \
    SLOT (vesmarLayer)                                                                                    \
    SLOT (vesmarLayerWidth)                                                                               \
    SLOT (scatterRotation)                                                                                \
    SLOT (scatterOrder)                                                                                   \
    SLOT (scatterBias)                                                                                    \
    SLOT (scanSpeed)                                                                                      \
    SLOT (scanPingPong)                                                                                   \
    SLOT (scanSync)                                                                                       \
    SLOT (regionStart)                                                                                    \
    SLOT (regionEnd)                                                                                      \
    SLOT (freeze)                                                                                         \
    SLOT (grainSizeMs)                                                                                    \
    SLOT (grainSizeSpread)                                                                                \
    SLOT (grainSizePeriods)                                                                               \
    SLOT (lfoEnabled)                                                                                     \
    SLOT (lfoShape)                                                                                       \
    SLOT (lfoRateHz)                                                                                      \
    ROUTES()                                                                                              \
    SLOT (lfo2Enabled)                                                                                    \
    SLOT (lfo2Shape)                                                                                      \
    SLOT (lfo2RateHz)                                                                                     \
    SLOT (lfo2SyncEnabled)                                                                                \
    SLOT (lfo2SyncDivision)                                                                               \
    SLOT (lfoStartPhase)                                                                                  \
    SLOT (lfoTrigMode)                                                                                    \
    SLOT (lfoTrigSource)                                                                                  \
    SLOT (lfoTrigEvery)                                                                                   \
    SLOT (lfo2StartPhase)                                                                                 \
    SLOT (lfo2TrigMode)                                                                                   \
    SLOT (lfo2TrigSource)                                                                                 \
    SLOT (lfo2TrigEvery)                                                                                  \
    SLOT (randomEvery)                                                                                    \
    SLOT (lfoSteps)                                                                                       \
    SLOT (lfoSmooth)                                                                                      \
    SLOT (lfo2Steps)                                                                                      \
    SLOT (lfo2Smooth)                                                                                     \
    SLOT (lfoStereoPhase)                                                                                 \
    SLOT (lfo2StereoPhase)                                                                                \
    SLOT (lfoTilt)                                                                                        \
    SLOT (lfo2Tilt)                                                                                       \
    SLOT (lfoStagger)                                                                                     \
    SLOT (lfo2Stagger)                                                                                    \
    SLOT (randomEnabled)                                                                                  \
    SLOT (randomRate)                                                                                     \
    SLOT (randomSpread)                                                                                   \
    SLOT (randomDejaVu)                                                                                   \
    SLOT (randomFocus)                                                                                    \
    SLOT (randomMaxStep)                                                                                  \
    SLOT (randomBias)                                                                                     \
    SLOT (randomLength)                                                                                   \
    SLOT (driftAmount)                                                                                    \
    SLOT (driftRate)                                                                                      \
    SLOT (cloudEnvEnabled)                                                                                \
    SLOT (cloudEnvLoop)                                                                                   \
    SLOT (freezeEnvAttackMs)                                                                              \
    SLOT (freezeEnvDecayMs)                                                                               \
    SLOT (cloudEnvAttackMs)                                                                               \
    SLOT (cloudEnvDecayMs)                                                                                \
    SLOT (cloudEnvSustain)                                                                                \
    SLOT (cloudEnvReleaseMs)                                                                              \
    SLOT (cloudEnvCurve)                                                                                  \
    SLOT (cloudEnvStagger)                                                                                \
    SLOT (cloudEnvSource)                                                                                 \
    SLOT (cloudEnvBand)                                                                                   \
    SLOT (cloudEnvTrigger)                                                                                \
    SLOT (cloudEnvRetrigger)                                                                              \
    SLOT (cloudEnvTime)                                                                                   \
    SLOT (cloudEnvSync)                                                                                   \
    SLOT (cloudEnvSyncDivision)                                                                           \
    SLOT (cloudEnvFollow)                                                                                 \
    SLOT (cloudEnvFollow2)                                                                                \
    SLOT (cloudEnv2Enabled)                                                                               \
    SLOT (cloudEnv2Loop)                                                                                  \
    SLOT (cloudEnv2AttackMs)                                                                              \
    SLOT (cloudEnv2DecayMs)                                                                               \
    SLOT (cloudEnv2Sustain)                                                                               \
    SLOT (cloudEnv2ReleaseMs)                                                                             \
    SLOT (cloudEnv2Curve)                                                                                 \
    SLOT (cloudEnv2Stagger)                                                                               \
    SLOT (cloudEnv2Source)                                                                                \
    SLOT (cloudEnv2Band)                                                                                  \
    SLOT (cloudEnv2Trigger)                                                                               \
    SLOT (cloudEnv2Retrigger)                                                                             \
    SLOT (cloudEnv2Time)                                                                                  \
    SLOT (cloudEnv2Sync)                                                                                  \
    SLOT (cloudEnv2SyncDivision)                                                                          \
    SLOT (cloudEnv2Follow)                                                                                \
    SLOT (cloudEnv2Follow2)                                                                               \
    SLOT (motionAmount)                                                                                   \
    SLOT (smear)                                                                                          \
    SLOT (densityHz)                                                                                      \
    SLOT (densityLinkEnabled)                                                                             \
    SLOT (densityLinkOverlap)                                                                             \
    SLOT_SET (tempo, "bpm", Tempo, fromCatalogue, fromCatalogue, fromCatalogue)                           \
    SLOT (densitySyncEnabled)                                                                             \
    SLOT (densitySyncDivision)                                                                            \
    SLOT (stepsGrains)                                                                                    \
    SLOT (stepsGhosts)                                                                                    \
    SLOT (stepsEvery)                                                                                     \
    SLOT (stepsTrack)                                                                                     \
    SLOT (stepsMode)                                                                                      \
    SLOT (grainSizeSyncEnabled)                                                                           \
    SLOT_SET (grainSizeSyncDivision, "grainSizeSyncDivision", Index, 12.0f, fromCatalogue, fromCatalogue) \
    SLOT_SET (sliceCount, "sliceCount", SliceCount, 0.0f, 0.0f, 70.0f)                                    \
    SLOT (sliceStep)                                                                                      \
    SLOT (sliceMarkers)                                                                                   \
    SLOT (lfoSyncEnabled)                                                                                 \
    SLOT_SET (globalSyncEnabled, "globalSyncEnabled", Global, 0.0f, 0.0f, 1.0f)                           \
    SLOT_SET (globalTempo, nullptr, GlobalTempo, 0.0f, 0.0f, 300.0f)                                      \
    SLOT (lfoSyncDivision)                                                                                \
    SLOT (pitchSemitones)                                                                                 \
    SLOT (pitchFineCents)                                                                                 \
    SLOT (pitchSpread)                                                                                    \
    SLOT (pitchGlide)                                                                                     \
    SLOT_SET (reserved490, nullptr, Reserved, 4.0f, 4.0f, 4.0f)                                           \
    SLOT (pitchScaleType)                                                                                 \
    SLOT (pitchScaleRoot)                                                                                 \
    SLOT_SET (chordNumber, "chordSet", ChordNumber, 0.0f, 0.0f, 22.0f)                                    \
    SLOT (chordOrder)                                                                                     \
    SLOT (chordRate)                                                                                      \
    SLOT (walkLength)                                                                                     \
    SLOT (walkMood)                                                                                       \
    SLOT (walkPatience)                                                                                   \
    SLOT (walkLock)                                                                                       \
    SLOT (walkFollow)                                                                                     \
    SLOT (walkSeqLength)                                                                                  \
    SLOT (walkMutate)                                                                                     \
    SLOT (walkVoicing)                                                                                    \
    SLOT (walkColour)                                                                                     \
    SLOT (walkCadence)                                                                                    \
    SLOT (walkStrum)                                                                                      \
    SLOT_SET (melodyOn, "melodyLength", MelodyOn, 0.0f, 0.0f, 1.0f)                                       \
    SLOT_SET (melodySteps, "melodyLength", MelodySteps, 16.0f, 1.0f, 32.0f)                               \
    SLOT (melodyRange)                                                                                    \
    SLOT (melodyRest)                                                                                     \
    SLOT (melodyOctave)                                                                                   \
    SLOT (melodyBody)                                                                                     \
    SLOT (panSpread)                                                                                      \
    SLOT (panCenter)                                                                                      \
    SLOT (ampSpreadDb)                                                                                    \
    SLOT (reverseProbability)                                                                             \
    SLOT (reverseAlternate)                                                                               \
    SLOT (windowShape)                                                                                    \
    SLOT (windowShapeParam)                                                                               \
    SLOT (windowWarp)                                                                                     \
    SLOT (windowAttackMs)                                                                                 \
    SLOT (windowRise)                                                                                     \
    SLOT (windowFall)                                                                                     \
    SLOT (windowVary)                                                                                     \
    SLOT (windowVaryMode)                                                                                 \
    SLOT (windowMorph)                                                                                    \
    SLOT (windowRipple)                                                                                   \
    SLOT (windowRippleShape)                                                                              \
    SLOT (windowRate)                                                                                     \
    SLOT (windowRateMode)                                                                                 \
    SLOT (windowRatio)                                                                                    \
    SLOT (windowSyncDiv)                                                                                  \
    SLOT (windowRing)                                                                                     \
    SLOT (windowSteps)                                                                                    \
    SLOT (windowFreezeStyle)                                                                              \
    SLOT (sourceMode)                                                                                     \
    SLOT (liveInputGain)                                                                                  \
    SLOT (liveFeedback)                                                                                   \
    SLOT (freezePositionNorm)                                                                             \
    SLOT (freezeShuffleGainDb)                                                                            \
    SLOT (freezeShuffleAmount)                                                                            \
    SLOT (freezeShuffleWidth)                                                                             \
    SLOT (freezeSource)                                                                                   \
    SLOT (freezeDensityOverlap)                                                                           \
    SLOT (freezeSway)                                                                                     \
    SLOT_SET (freezeVariationDepth, "freezeVariation", FreezeDepth, 0.0f, 0.0f, 1.0f)                     \
    SLOT_SET (freezeVariationSteps, "freezeVariation", FreezeSteps, 0.0f, 0.0f, 16.0f)                    \
    SLOT (freezeSnap)                                                                                     \
    SLOT (freezeBalance)                                                                                  \
    SLOT (freezeStyle)                                                                                    \
    SLOT (freezeSnareCycle)                                                                               \
    SLOT (freezeHatsCycle)                                                                                \
    SLOT (freezeStep)                                                                                     \
    SLOT (freezeStereoWidth)                                                                              \
    SLOT (mainCloudVolumeDb)                                                                              \
    SLOT_SET (grainEnginePlaying, "grainEnginePlaying", Value, 1.0f, fromCatalogue, fromCatalogue)        \
    SLOT (masterGainDb)                                                                                   \
    SLOT (masterEqLowDb)                                                                                  \
    SLOT (masterEqMidDb)                                                                                  \
    SLOT (masterEqMidHz)                                                                                  \
    SLOT (masterEqMidQ)                                                                                   \
    SLOT (masterEqHighDb)                                                                                 \
    SLOT (masterWidth)                                                                                    \
    SLOT (busSend1Db)                                                                                     \
    SLOT (busSend2Db)                                                                                     \
    SLOT (busSend3Db)                                                                                     \
    SLOT (busSend4Db)                                                                                     \
    SLOT (busReverbSize)                                                                                  \
    SLOT (busReverbDamping)                                                                               \
    SLOT (masterLowCutHz)                                                                                 \
    SLOT (masterDrive)                                                                                    \
    SLOT (masterGlue)                                                                                     \
    SLOT (masterCompReleaseMs)                                                                            \
    SLOT (maxGrains)                                                                                      \
    SLOT_SET (filterMode, "filterEnabled", FilterMode, 0.0f, 0.0f, 3.0f)                                  \
    SLOT (filterCutoffHz)                                                                                 \
    SLOT (filterResonance)                                                                                \
    SLOT (filterModel)                                                                                    \
    SLOT (filterSlope)                                                                                    \
    SLOT (filterDrive)                                                                                    \
    SLOT (filterMix)                                                                                      \
    SLOT (diffuseAmount)                                                                                  \
    SLOT (ringsEnabled)                                                                                   \
    SLOT (ringsFrequencyHz)                                                                               \
    SLOT (ringsStructure)                                                                                 \
    SLOT (ringsBrightness)                                                                                \
    SLOT (ringsDamping)                                                                                   \
    SLOT (ringsPosition)                                                                                  \
    SLOT (ringsMix)                                                                                       \
    SLOT (ringsModel)                                                                                     \
    SLOT (ringsNoteTracking)                                                                              \
    SLOT_SET (bodyFollow, "bodyFollow", BodyFollow, 0.0f, 0.0f, 2.0f)                                     \
    SLOT_SET (bodyVoices, "bodyVoices", Index, 0.0f, 0.0f, 2.0f)                                          \
    SLOT_SET (bodyStrum, "bodyStrum", Index, 0.0f, 0.0f, 4.0f)                                            \
    SLOT (strikeTune)                                                                                     \
    SLOT (strikeDecay)                                                                                    \
    SLOT (strikeColor)                                                                                    \
    SLOT (strikeExcite)                                                                                   \
    SLOT (strikeChance)                                                                                   \
    SLOT (delayTimeMs)                                                                                    \
    SLOT (delayFeedback)                                                                                  \
    SLOT (delayMix)                                                                                       \
    SLOT (delayVintage)                                                                                   \
    SLOT (delayRepeatRate)                                                                                \
    SLOT (delayIntensity)                                                                                 \
    SLOT (delayEchoHeads)                                                                                 \
    SLOT (delaySync)                                                                                      \
    SLOT (delaySyncDivision)                                                                              \
    SLOT (delayHold)                                                                                      \
    SLOT (delayTaps)                                                                                      \
    SLOT (delayTapCount)                                                                                  \
    SLOT (delayTapShape)                                                                                  \
    SLOT (delayTapWidth)                                                                                  \
    SLOT (grainFeedbackAmount)                                                                            \
    SLOT (reverbSize)                                                                                     \
    SLOT (reverbDamping)                                                                                  \
    SLOT (reverbMix)                                                                                      \
    SLOT (reverbType)                                                                                     \
    SLOT (reverbHold)                                                                                     \
    SLOT (reverbShimmer)                                                                                  \
    SLOT (reverbShift)                                                                                    \
    SLOT (vibratoEnabled)                                                                                 \
    SLOT (vibratoRateHz)                                                                                  \
    SLOT (vibratoDepthMs)                                                                                 \
    SLOT (flangerRateHz)                                                                                  \
    SLOT (flangerDepthMs)                                                                                 \
    SLOT (flangerFeedback)                                                                                \
    SLOT (flangerMix)                                                                                     \
    SLOT (chorusRateHz)                                                                                   \
    SLOT (chorusDepthMs)                                                                                  \
    SLOT (chorusDelayMs)                                                                                  \
    SLOT (chorusVoices)                                                                                   \
    SLOT (chorusSpread)                                                                                   \
    SLOT (chorusToneHz)                                                                                   \
    SLOT (chorusMix)
