# zel-menu.ps1 provision|deprovision FAMILY: provisions the sparse package
# beside this script for every user of the machine, present and future, with
# this folder as its external location, or takes it away again. The
# per-machine MSI runs it as the system, and only logs a failure: on Windows 7,
# on Windows 10 before 2004, under a policy that blocks sideloading or under
# Wine, zel keeps the classic verb alone. FAMILY is the package's family name,
# which make-sparse-package --family-name gives.
param(
    [Parameter(Mandatory)][ValidateSet('provision', 'deprovision')][string]$Action,
    [Parameter(Mandatory)][string]$Family
)
$ErrorActionPreference = 'Stop'

# Windows PowerShell 5.1 reaches the Windows Runtime's own package manager
# through its metadata, and waits for an operation as a .NET task. Where the
# session already knows the package manager's type, and it is no Windows
# Runtime type, it is a stand-in's (the tests', which record each call and
# return at once), and nothing waits.
$asTask = $null
$known = 'Windows.Management.Deployment.PackageManager' -as [type]
if (-not $known -or $known.Attributes.HasFlag([System.Reflection.TypeAttributes]::WindowsRuntime)) {
    Add-Type -AssemblyName System.Runtime.WindowsRuntime
    $null = [Windows.Management.Deployment.PackageManager, Windows.Management.Deployment, ContentType = WindowsRuntime]
    $asTask = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
        $_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and
        $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperationWithProgress`2'
    }
    $asTask = $asTask.MakeGenericMethod([Windows.Management.Deployment.DeploymentResult],
                                        [Windows.Management.Deployment.DeploymentProgress])
}
# Throws Windows' own error, with its text, when the operation fails.
function Wait-Deployment($operation) {
    if ($asTask) {
        $null = $asTask.Invoke($null, @($operation)).GetAwaiter().GetResult()
    }
}

$manager = [Windows.Management.Deployment.PackageManager]::new()
if ($Action -eq 'provision') {
    $options = [Windows.Management.Deployment.StagePackageOptions]::new()
    $options.ExternalLocationUri = [Uri]$PSScriptRoot
    Wait-Deployment $manager.StagePackageByUriAsync([Uri](Join-Path $PSScriptRoot 'zel-menu.msix'), $options)
    Wait-Deployment $manager.ProvisionPackageForAllUsersAsync($Family)
} else {
    # No new user gets it, and no user keeps it: a package registered for
    # someone stays until it is removed for that user too.
    Wait-Deployment $manager.DeprovisionPackageForAllUsersAsync($Family)
    foreach ($package in $manager.FindPackages($Family)) {
        Wait-Deployment $manager.RemovePackageAsync($package.Id.FullName,
            [Windows.Management.Deployment.RemovalOptions]::RemoveForAllUsers)
    }
}
